#include "AdoptedHandle_win.h"
#include "OwnerOnlyAccess_win.h"
#include "PrivateFile.h"

#include <aclapi.h>
#include <cerrno>
#include <fcntl.h>
#include <windows.h>

namespace krn {

namespace {

// Whether `sid` is one that every file's access list may name without letting another user
// in: the system itself and the administrators, who can take any file anyway.
bool isSystemOrAdministrators(PSID sid) {
    return IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Whether the access list `list` of a file owned by `owner` lets anyone else than the owner,
// `self`, the system or the administrators in. No list at all lets everyone in.
bool othersMayEnter(const ACL* list, PSID owner, PSID self) {
    if (list == nullptr) {
        return true;
    }
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(list), i, &entry)) {
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue; // a denial takes away; an object entry does not apply to files
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        const PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
        if (allowed->Mask != 0 && !(owner && EqualSid(sid, owner)) && !EqualSid(sid, self) &&
            !isSystemOrAdministrators(sid)) {
            return true;
        }
    }
    return false;
}

} // namespace

int createPrivateFile(const std::filesystem::path& path, FileSharing sharing) {
    win32::OwnerOnlyAccess ownerOnly;
    if (ownerOnly.attributes() == nullptr) {
        errno = EACCES;
        return -1;
    }
    // Shared with the folder's group: the access list that the folder hands down (the MSI made
    // the machine's folder with the users' right to change its files).
    SECURITY_ATTRIBUTES* access =
        sharing == FileSharing::WithGroup ? nullptr : ownerOnly.attributes();
    // FILE_SHARE_DELETE: a file made to replace another is renamed over it while open.
    return win32::adoptHandle(CreateFileW(path.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, access, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr),
                              _O_WRONLY);
}

bool madePrivate(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    std::error_code kind;
    if (!std::filesystem::is_regular_file(path, kind)) {
        return false;
    }
    win32::OwnerOnlyAccess ownerOnly;
    PSID owner = nullptr;
    ACL* list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ownerOnly.user() == nullptr ||
        GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false; // cannot be told: nothing is said, as for a file that is private
    }
    const bool open = othersMayEnter(list, owner, ownerOnly.user());
    LocalFree(descriptor);
    if (!open) {
        return false;
    }
    const DWORD set =
        SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, ownerOnly.acl(), nullptr);
    if (set != ERROR_SUCCESS) {
        error = std::error_code(static_cast<int>(set), std::system_category());
    }
    return true;
}

} // namespace krn
