#include "AdoptedHandle_win.h"
#include "PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <vector>
#include <windows.h>

namespace krn {

namespace {

/// A security descriptor that grants this user everything and nobody else anything, and takes
/// nothing from the folder: a new file would otherwise get the folder's inheritable entries,
/// which on a shared folder include other users.
class OwnerOnly {
public:
    OwnerOnly() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        DWORD size = 0;
        (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        m_user.resize(size);
        const bool known = GetTokenInformation(token, TokenUser, m_user.data(), size, &size);
        CloseHandle(token);
        if (!known) {
            return;
        }
        const PSID user = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
        m_acl.resize(aclSize);
        auto* acl = reinterpret_cast<ACL*>(m_acl.data());
        m_valid = InitializeAcl(acl, aclSize, ACL_REVISION) &&
                  AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) &&
                  InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                  SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
                  SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        m_attributes = {sizeof m_attributes, &m_descriptor, FALSE};
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    /// Null when the user could not be told: the caller then makes no file.
    [[nodiscard]] SECURITY_ATTRIBUTES* attributes() { return m_valid ? &m_attributes : nullptr; }

private:
    std::vector<BYTE> m_user;
    std::vector<BYTE> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_valid = false;
};

} // namespace

int createPrivateFile(const std::filesystem::path& path) {
    OwnerOnly ownerOnly;
    if (ownerOnly.attributes() == nullptr) {
        errno = EACCES;
        return -1;
    }
    // FILE_SHARE_DELETE: a file made to replace another is renamed over it while open.
    return win32::adoptHandle(
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    ownerOnly.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
        _O_WRONLY);
}

} // namespace krn
