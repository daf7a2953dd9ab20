/*
 * Opens the file without blocking and takes its type and size from fstat on the same descriptor.
 * tryLock puts a non-blocking flock on that descriptor, and the descriptor closes with the object.
 */
#include "ReadableFile.h"

#include "FileType.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krn {

ReadableFile::ReadableFile(const std::filesystem::path& path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info {};
    // A failed fstat closes the descriptor, so isOpen() reports false and error() holds its errno.
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        m_error = errno;
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return;
    }
    m_directory = S_ISDIR(info.st_mode);
    m_typeName = fileTypeName(info.st_mode);
    // A negative st_size reads as 0.
    m_size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

ReadableFile::~ReadableFile() {
    if (m_fd >= 0) {
        ::close(m_fd); // which also drops the lock
    }
}

bool ReadableFile::tryLock(bool exclusive) {
    int result = 0;
    // Retried while a signal interrupts the call; any other failure, such as EWOULDBLOCK, goes to
    // m_error.
    do {
        result = ::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    m_error = result == 0 ? 0 : errno;
    return result == 0;
}

} // namespace krn
