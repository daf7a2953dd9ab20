#include "AuditFile.h"

#include "util/WriteOutcome.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krn::cli::audit {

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

int openForAppending(const std::filesystem::path& path) {
    // Read access only to look at the last byte; a log this user may only append to gets no
    // mending.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    return fd;
}

void close(int fd) {
    ::close(fd);
}

} // namespace krn::cli::audit
