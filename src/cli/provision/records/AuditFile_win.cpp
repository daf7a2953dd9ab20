#include "provision/records/AuditFile.h"
#include "util/AdoptedHandle_win.h"
#include "util/OwnerOnlyAccess_win.h"
#include "util/WriteOutcome.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace krn::cli::audit {
namespace {

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

} // namespace

bool appendDurably(int fd, const std::string& text) {
    return krn::writeAll(fd, text) && FlushFileBuffers(handleOf(fd)) != 0;
}

std::string lead(int fd, const std::string& header) {
    LARGE_INTEGER size{};
    if (GetFileType(handleOf(fd)) != FILE_TYPE_DISK || !GetFileSizeEx(handleOf(fd), &size)) {
        return {};
    }
    if (size.QuadPart == 0) {
        return header;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    if (ReadFile(handleOf(fd), &last, 1, &got, &at) && got == 1 && last != '\n') {
        return "\n";
    }
    return {};
}

int openForAppending(const std::filesystem::path& path, bool& created) {
    // Append access only: every write goes to the end, whoever else appends meanwhile.
    constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE;
    constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    win32::OwnerOnlyAccess ownerOnly;
    for (;;) {
        const HANDLE file = CreateFileW(path.c_str(), kAccess, kSharing, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) {
            created = false;
            return win32::adoptHandle(file, _O_APPEND);
        }
        // A new log is this user's alone from the call that makes it, as on POSIX (0600): its
        // lines hold the devices' settings.
        if (ownerOnly.attributes() == nullptr) {
            errno = EACCES;
            return -1;
        }
        const HANDLE made = CreateFileW(path.c_str(), kAccess, kSharing, ownerOnly.attributes(),
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            created = made != INVALID_HANDLE_VALUE;
            return win32::adoptHandle(made, _O_APPEND);
        }
        // Another station made it in between: open theirs.
    }
}

// NTFS journals a new file's name with the file: there is no directory to flush.
bool syncDirectory(const std::filesystem::path& /*path*/) {
    return true;
}

bool tryLock(int fd) {
    OVERLAPPED whole{};
    return LockFileEx(handleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      MAXDWORD, MAXDWORD, &whole) ||
           GetLastError() != ERROR_LOCK_VIOLATION;
}

void unlock(int fd) {
    OVERLAPPED whole{};
    (void)UnlockFileEx(handleOf(fd), 0, MAXDWORD, MAXDWORD, &whole);
}

void close(int fd) {
    _close(fd);
}

} // namespace krn::cli::audit
