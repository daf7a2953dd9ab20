#include "provision/station/PortWatch.h"

#include "util/SystemError_win.h"
#include "util/Utf16_win.h"

#include <algorithm>
#include <set>
#include <windows.h>

namespace krn::cli {
namespace {

constexpr const wchar_t* kDeviceMap = L"HARDWARE\\DEVICEMAP";

/// The port names (COM7) that the registry's SERIALCOMM map holds now.
std::set<std::string> registeredPorts(HKEY deviceMap) {
    std::set<std::string> names;
    HKEY serial = nullptr;
    if (RegOpenKeyExW(deviceMap, L"SERIALCOMM", 0, KEY_QUERY_VALUE, &serial) != ERROR_SUCCESS) {
        return names; // no serial port at all yet
    }
    for (DWORD i = 0;; ++i) {
        wchar_t device[256] = {};
        wchar_t name[64] = {};
        DWORD deviceSize = 255;
        DWORD nameSize = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        if (RegEnumValueW(serial, i, device, &deviceSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(name), &nameSize) != ERROR_SUCCESS) {
            break;
        }
        if (type == REG_SZ && name[0] != L'\0') {
            names.insert(win32::toUtf8(name));
        }
    }
    RegCloseKey(serial);
    return names;
}

/// Asks for the next change below HARDWARE\DEVICEMAP (SERIALCOMM may not exist yet): the
/// notification holds for one change only.
bool armNotification(HKEY deviceMap, HANDLE event) {
    return RegNotifyChangeKeyValue(deviceMap, TRUE,
                                   REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event,
                                   TRUE) == ERROR_SUCCESS;
}

// Windows has no permissions that come a moment after the port: a port is due once settled.
bool openable(const std::string& /*port*/) {
    return true;
}

} // namespace

struct PortWatch::Platform {
    Platform() = default;
    ~Platform() {
        if (key != nullptr) {
            RegCloseKey(key);
        }
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    HKEY key = nullptr;     // HARDWARE\DEVICEMAP, whose changes are watched
    HANDLE event = nullptr; // signalled by the change notification
};

PortWatch::PortWatch(Timing timing)
    : m_platform(std::make_unique<Platform>())
    , m_ports(timing.settle, timing.permissionGrace) {}

PortWatch::~PortWatch() = default;

std::unique_ptr<PortWatch> PortWatch::start(const std::vector<WatchedDirectory>& directories,
                                            bool mayBeAbsent, std::string& error, Timing timing) {
    // mayBeAbsent: the default directories, which stand for "where new ports appear".
    if (!mayBeAbsent && !directories.empty()) {
        error = "--watch-dir names directories of Linux; on Windows give --watch alone: new COM "
                "ports are told by the registry";
        return nullptr;
    }
    std::unique_ptr<PortWatch> watch(new PortWatch(timing));
    HKEY deviceMap = nullptr;
    const LSTATUS opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceMap, 0, KEY_NOTIFY | KEY_QUERY_VALUE, &deviceMap);
    if (opened != ERROR_SUCCESS) {
        error = "cannot watch for new ports (" + win32::systemMessage(opened) + ")";
        return nullptr;
    }
    Platform& own = *watch->m_platform;
    own.key = deviceMap;
    own.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Watch, then look: a port that comes in between is told, not taken for one already there.
    if (own.event == nullptr || !armNotification(deviceMap, own.event)) {
        error = "cannot watch for new ports (" + win32::systemMessage(GetLastError()) + ")";
        return nullptr;
    }
    for (const std::string& name : registeredPorts(deviceMap)) {
        watch->m_ports.existing(name);
    }
    watch->m_paths = {
        std::filesystem::path(L"HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM")};
    return watch;
}

Waitable PortWatch::waitable() const {
    return reinterpret_cast<Waitable>(m_platform->event);
}

std::vector<std::string> PortWatch::arrivals() {
    ResetEvent(m_platform->event);
    (void)armNotification(m_platform->key, m_platform->event);
    const std::set<std::string> now = registeredPorts(m_platform->key);
    const auto at = Clock::now();
    for (const std::string& name : m_ports.names()) {
        if (!now.contains(name)) {
            m_ports.vanished(name); // new again when it comes back
        }
    }
    for (const std::string& name : now) {
        m_ports.appeared(name, at);
    }
    return m_ports.due(at, openable);
}

} // namespace krn::cli
