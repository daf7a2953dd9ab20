#include "util/ReadableFile.h"

#include "AdoptedHandle_win.h"
#include "SystemError_win.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace krn {

ReadableFile::ReadableFile(const std::filesystem::path& path) {
    // Others may read, write, rename or delete meanwhile, as on Linux; the lock below is what
    // keeps our own writers out. Backup semantics let a directory open, to be named as one.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_error = win32::errnoOf(GetLastError());
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(file);
    if (type == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info)) {
        m_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        m_typeName = m_directory ? "a directory" : "";
        m_size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    } else {
        m_typeName = type == FILE_TYPE_PIPE   ? "a pipe"
                     : type == FILE_TYPE_CHAR ? "a character device"
                                              : "not a regular file";
    }
    m_fd = win32::adoptHandle(file, _O_RDONLY);
    if (m_fd < 0) {
        m_error = errno;
    }
}

ReadableFile::~ReadableFile() {
    if (m_fd >= 0) {
        _close(m_fd); // which also drops the lock
    }
}

bool ReadableFile::tryLock(bool exclusive) {
    OVERLAPPED whole{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
    if (LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        m_error = 0;
        return true;
    }
    const DWORD error = GetLastError();
    m_error = error == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : win32::errnoOf(error);
    return false;
}

} // namespace krn
