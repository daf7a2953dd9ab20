#include "provision/ledger/LedgerPlace.h"
#include "util/Utf16_win.h"

#include <cstdlib>
#include <windows.h>

namespace krn::cli::place {

std::optional<std::string> environment(const char* name) {
    const std::wstring wide = win32::toUtf16(name);
    const wchar_t* value = _wgetenv(wide.c_str());
    return value && *value ? std::optional<std::string>(win32::toUtf8(value)) : std::nullopt;
}

namespace {

std::filesystem::path widePath(const char* name) {
    const wchar_t* value = _wgetenv(win32::toUtf16(name).c_str());
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

} // namespace

std::filesystem::path machineFolder() {
    const std::filesystem::path programData = widePath("PROGRAMDATA");
    return programData.empty() ? programData : programData / "KRN570Config";
}

std::filesystem::path userDataFolder() {
    return widePath("LOCALAPPDATA");
}

bool sharedWithGroup(const std::filesystem::path& folder) {
    // The MSI gives the users the right to change what is in the machine's folder; a file made
    // there takes that from the folder.
    std::error_code error;
    return std::filesystem::equivalent(folder, machineFolder(), error);
}

void giveToCallingUser(const std::filesystem::path& /*path*/) {}

std::string networkFileSystem(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    const std::wstring text = absolute.wstring();
    // \\server\share, or \\?\UNC\server\share; not \\?\C:\ nor \\.\ devices.
    if (text.starts_with(L"\\\\?\\UNC\\") ||
        (text.starts_with(L"\\\\") && !text.starts_with(L"\\\\?\\") &&
         !text.starts_with(L"\\\\.\\"))) {
        return "a network share";
    }
    const std::wstring root = absolute.root_path().wstring();
    return !error && GetDriveTypeW(root.c_str()) == DRIVE_REMOTE ? "a network drive" : "";
}

} // namespace krn::cli::place
