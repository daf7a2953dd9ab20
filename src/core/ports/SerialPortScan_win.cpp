/*
 * Finds the Windows COM ports for SerialPortScan::unsorted(): first the present devices offering
 * the COM port interface, with service, maker, friendly name and USB ids, then names that only the
 * SERIALCOMM registry map holds, which get just a path. Both steps write into one map keyed by
 * port name, so each name appears once and the registry step skips names already found; ports()
 * re-sorts the map's order.
 */
#include "ports/SerialPortScan.h"

#include "util/Utf16_win.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <windows.h>
// After windows.h, which they need.
#include <devguid.h>
#include <initguid.h>
#include <setupapi.h>

namespace krn {

namespace fs = std::filesystem;

namespace {

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}: the interface that every serial port offers.
DEFINE_GUID(kComPortInterface, 0x86E0D1E0L, 0x8089, 0x11D0, 0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30,
            0x1F, 0x73);

std::wstring deviceText(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    // The size passed is two bytes short of the buffer, so the last wide char stays zero and the
    // text ends even when the property fills the rest; a failed call, as for a missing property,
    // gives empty.
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type,
                                           reinterpret_cast<BYTE*>(text), sizeof text - 2,
                                           nullptr)) {
        return {};
    }
    return text; // a REG_MULTI_SZ's first text, such as the first hardware id
}

std::wstring portNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    HKEY key =
        SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    // SetupDiOpenDevRegKey reports failure with INVALID_HANDLE_VALUE, not a null key.
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t name[64] = {};
    // The size is in bytes and leaves the last wide char zero; a value of any type but REG_SZ
    // counts as unread.
    DWORD size = sizeof name - 2;
    DWORD type = 0;
    const bool read = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                       reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    return read ? name : std::wstring();
}

/// "USB\VID_0403&PID_6001&REV_0600" gives 0403 and 6001.
void describeUsb(const std::wstring& hardwareId, SerialPortInfo& port) {
    const auto field = [&](std::wstring_view key) {
        // Takes the four characters after the key, or fewer when the id ends first; an id without
        // the key leaves the field empty.
        const auto at = hardwareId.find(key);
        return at == std::wstring::npos ? std::string()
                                        : win32::toUtf8(hardwareId.substr(at + key.size(), 4));
    };
    port.usbVendorId = field(L"VID_");
    port.usbProductId = field(L"PID_");
    // Hex letters are lowered, so VID_10C4 gives 10c4.
    std::transform(port.usbVendorId.begin(), port.usbVendorId.end(), port.usbVendorId.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(port.usbProductId.begin(), port.usbProductId.end(), port.usbProductId.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

/// The ports that the device manager knows, with what it says of them, by port name.
void fromDeviceManager(std::map<std::wstring, SerialPortInfo>& found) {
    // DIGCF_PRESENT leaves out ports whose device is not plugged in now.
    HDEVINFO devices = SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (devices == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        const std::wstring name = portNameOf(devices, device);
        // A device without a PortName string has no name to open by; it is left out.
        if (name.empty()) {
            continue;
        }
        SerialPortInfo port;
        port.path = name;
        port.driver = win32::toUtf8(deviceText(devices, device, SPDRP_SERVICE));
        port.manufacturer = win32::toUtf8(deviceText(devices, device, SPDRP_MFG));
        port.product = win32::toUtf8(deviceText(devices, device, SPDRP_FRIENDLYNAME));
        describeUsb(deviceText(devices, device, SPDRP_HARDWAREID), port);
        // Assignment, so a later device with the same port name replaces an earlier one.
        found[name] = std::move(port);
    }
    SetupDiDestroyDeviceInfoList(devices);
}

/// The ports that the serial drivers registered, for those the device manager does not list
/// (virtual ports, older drivers): the values of HARDWARE\DEVICEMAP\SERIALCOMM name them.
void fromRegistry(std::map<std::wstring, SerialPortInfo>& found) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return;
    }
    // Each value's name is a driver's device and its data the port name; the loop ends at the
    // first index that fails, which after the last value is ERROR_NO_MORE_ITEMS.
    for (DWORD i = 0;; ++i) {
        wchar_t driver[256] = {};
        wchar_t name[64] = {};
        // driverSize counts characters and nameSize bytes; both leave the buffer's last char zero.
        DWORD driverSize = 255;
        DWORD nameSize = sizeof name - 2;
        DWORD type = 0;
        if (RegEnumValueW(key, i, driver, &driverSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(name), &nameSize) != ERROR_SUCCESS) {
            break;
        }
        // Only non-empty string values are taken, and a name the device manager already gave keeps
        // its fuller entry.
        if (type == REG_SZ && name[0] != L'\0' && !found.contains(name)) {
            SerialPortInfo port;
            port.path = std::wstring(name);
            found[name] = std::move(port);
        }
    }
    RegCloseKey(key);
}

} // namespace

std::vector<SerialPortInfo> SerialPortScan::unsorted() const {
    std::map<std::wstring, SerialPortInfo> found;
    fromDeviceManager(found);
    fromRegistry(found);
    std::vector<SerialPortInfo> ports;
    for (auto& [name, port] : found) {
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace krn
