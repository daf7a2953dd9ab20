#include "provision/records/AuditFile.h"

#include "util/WriteOutcome.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krn::cli::audit {
namespace {

int openLog(const std::filesystem::path& path, int access, bool& created) {
    for (;;) {
        const int fd = ::open(path.c_str(), access | O_APPEND | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) {
            created = false;
            return fd;
        }
        const int made =
            ::open(path.c_str(), access | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0 || errno != EEXIST) {
            created = made >= 0;
            return made;
        }
        // Another station made it in between: open theirs.
    }
}

} // namespace

// One write() call for the whole text where the system allows, so that two stations appending
// to one log on the same machine do not interleave inside a line; on the disk before it counts.
bool appendDurably(int fd, const std::string& text) {
    return krn::writeAll(fd, text) &&
           (::fdatasync(fd) == 0 || errno == EINVAL); // EINVAL: a pipe or terminal, nothing to sync
}

// What must come before the first line of this run: the header in an empty file, a line end
// after a line that a crash cut off.
std::string lead(int fd, const std::string& header) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    if (status.st_size == 0) {
        return header;
    }
    char last = '\n';
    if (::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n') {
        return "\n";
    }
    return {};
}

// A new file's name is on the disk only once its directory is.
bool syncDirectory(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path().empty() ? "." : path.parent_path();
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

int openForAppending(const std::filesystem::path& path, bool& created) {
    // Read access only to look at the last byte; a log this user may only append to gets no
    // mending.
    const int fd = openLog(path, O_RDWR, created);
    return fd < 0 && errno == EACCES ? openLog(path, O_WRONLY, created) : fd;
}

bool tryLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return errno != EWOULDBLOCK;
        }
    }
}

void unlock(int fd) {
    (void)::flock(fd, LOCK_UN);
}

void close(int fd) {
    ::close(fd);
}

} // namespace krn::cli::audit
