#include "provision/records/AuditFile.h"

#include "util/WriteOutcome.h"
#include "util/AdoptedHandle_win.h"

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
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS says ERROR_ALREADY_EXISTS when the file was there before.
    created = file != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    return win32::adoptHandle(file, _O_APPEND);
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
