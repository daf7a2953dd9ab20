/*
 * Checks on Windows that the scan lists ports named in the registry's
 * HARDWARE\DEVICEMAP\SERIALCOMM map, in numeric order and each only once. RegisteredPort adds one
 * value there for the length of a test and deletes it in its destructor, and portNames runs a scan
 * of the real machine. The test skips itself when the value cannot be written.
 */
#include "ports/SerialPortScan.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <windows.h>

namespace krn {
namespace {

/// A port that only the registry's SERIALCOMM map names, as a virtual port's driver adds it;
/// removed again when the test ends.
class RegisteredPort {
public:
    RegisteredPort(const wchar_t* device, const wchar_t* name)
        : m_device(device) {
        // The key is created as volatile when it is absent, so it does not outlive a reboot; when
        // creation fails, m_key stays null and added() reports false.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &m_key,
                            nullptr) != ERROR_SUCCESS) {
            m_key = nullptr;
            return;
        }
        // The size counts the terminating null in bytes: "COM22" takes (5 + 1) * 2 = 12 bytes.
        const auto bytes = static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t));
        m_added = RegSetValueExW(m_key, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                 bytes) == ERROR_SUCCESS;
    }
    // The value is deleted whenever the key was opened, whether or not adding it succeeded.
    ~RegisteredPort() {
        if (m_key != nullptr) {
            RegDeleteValueW(m_key, m_device);
            RegCloseKey(m_key);
        }
    }
    RegisteredPort(const RegisteredPort&) = delete;
    RegisteredPort& operator=(const RegisteredPort&) = delete;

    [[nodiscard]] bool added() const { return m_added; }

private:
    // Only the pointer is kept, so the device string must outlive the object; the tests pass
    // literals.
    const wchar_t* m_device;
    HKEY m_key = nullptr;
    bool m_added = false;
};

// The scan covers every port on the machine, so the test checks positions relative to each other,
// not the whole list.
std::vector<std::wstring> portNames() {
    std::vector<std::wstring> names;
    for (const auto& port : SerialPortScan().ports()) {
        names.push_back(port.path.wstring());
    }
    return names;
}

TEST(SerialPortScanOnWindows, ListsTheRegistrysPortsInNaturalOrder) {
    const RegisteredPort ten(L"\\Device\\KrnTestSerial10", L"COM210");
    const RegisteredPort two(L"\\Device\\KrnTestSerial2", L"COM22");
    if (!ten.added() || !two.added()) {
        GTEST_SKIP() << "this user may not add to HARDWARE\\DEVICEMAP\\SERIALCOMM";
    }
    const auto names = portNames();
    const auto at22 = std::find(names.begin(), names.end(), L"COM22");
    const auto at210 = std::find(names.begin(), names.end(), L"COM210");
    ASSERT_NE(at22, names.end());
    ASSERT_NE(at210, names.end());
    EXPECT_LT(at22, at210); // COM22 before COM210, though "COM210" < "COM22" as text
    // A port listed twice would still pass the ordering checks; the count catches it.
    EXPECT_EQ(std::count(names.begin(), names.end(), L"COM22"), 1);
}

} // namespace
} // namespace krn
