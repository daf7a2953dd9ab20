#pragma once

#include <vector>
#include <windows.h>

namespace krn::win32 {

/// A security descriptor that grants this user everything and nobody else anything, and takes
/// nothing from the folder: a new file would otherwise get the folder's inheritable entries,
/// which on a shared folder include other users.
class OwnerOnlyAccess {
public:
    OwnerOnlyAccess();
    OwnerOnlyAccess(const OwnerOnlyAccess&) = delete;
    OwnerOnlyAccess& operator=(const OwnerOnlyAccess&) = delete;

    /// Null when the user could not be told: the caller then makes no file.
    [[nodiscard]] SECURITY_ATTRIBUTES* attributes() { return m_valid ? &m_attributes : nullptr; }
    /// The access list alone (for a file that exists); null as attributes() is.
    [[nodiscard]] ACL* acl() { return m_valid ? reinterpret_cast<ACL*>(m_acl.data()) : nullptr; }
    /// This user; null as attributes() is.
    [[nodiscard]] PSID user() {
        return m_valid ? reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid : nullptr;
    }

private:
    std::vector<BYTE> m_user;
    std::vector<BYTE> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_valid = false;
};

} // namespace krn::win32
