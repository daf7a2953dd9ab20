/*
 * Builds the owner-only descriptor from the user's SID in the process token. It holds an access
 * list with one full-access entry, and its protected flag blocks inherited entries. Any failed
 * step leaves m_valid false.
 */
#include "OwnerOnlyAccess_win.h"

namespace krn::win32 {

OwnerOnlyAccess::OwnerOnlyAccess() {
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
    const PSID self = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
    // Room for the list's header and one entry holding this SID.
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(self);
    m_acl.resize(aclSize);
    auto* list = reinterpret_cast<ACL*>(m_acl.data());
    m_valid = InitializeAcl(list, aclSize, ACL_REVISION) &&
              AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, self) &&
              InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorDacl(&m_descriptor, TRUE, list, FALSE) &&
              SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // Filled in even when invalid; the accessors then return null instead.
    m_attributes = {sizeof m_attributes, &m_descriptor, FALSE};
}

} // namespace krn::win32
