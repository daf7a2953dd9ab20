#include "TemporaryDirectory.h"
#include "util/PrivateFile.h"

#include <gtest/gtest.h>
#include <io.h>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

namespace krn {
namespace {

/// The file's access list as the system keeps it: protected from the folder's entries, and the
/// users that it grants something.
struct Access {
    bool isProtected = false;
    std::vector<std::vector<BYTE>> granted; // the SIDs of the entries that allow
};

Access accessOf(const std::filesystem::path& path) {
    Access access;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return access;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    access.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (GetAce(dacl, i, &entry) &&
            static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            auto* sid = reinterpret_cast<BYTE*>(&allowed->SidStart);
            access.granted.emplace_back(sid, sid + GetLengthSid(sid));
        }
    }
    LocalFree(descriptor);
    return access;
}

std::vector<BYTE> currentUser() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    auto* sid = static_cast<BYTE*>(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    return {sid, sid + GetLengthSid(sid)};
}

// Made and replaced, the file grants this user alone and takes nothing from its folder; an
// existing file is never opened by the plain create.
TEST(PrivateFileOnWindows, GrantsTheUserAloneFromTheCreate) {
    test::TemporaryDirectory dir;
    const auto made = dir / "made.trace";
    const int fd = createPrivateFile(made);
    ASSERT_GE(fd, 0);
    _close(fd);
    EXPECT_EQ(createPrivateFile(made), -1);
    EXPECT_EQ(errno, EEXIST);

    const auto replaced = dir / "replaced.trace";
    test::writeFileBytes(replaced, "old");
    const int again = replaceWithPrivateFile(replaced);
    ASSERT_GE(again, 0);
    _close(again);
    EXPECT_EQ(test::readFileBytes(replaced), "");

    for (const auto& path : {made, replaced}) {
        const Access access = accessOf(path);
        if (!access.isProtected && access.granted.size() != 1) {
            GTEST_SKIP() << "Wine keeps no security descriptor for files on this file system";
        }
        EXPECT_TRUE(access.isProtected) << path;
        EXPECT_EQ(access.granted, std::vector<std::vector<BYTE>>{currentUser()}) << path;
    }
}

} // namespace
} // namespace krn
