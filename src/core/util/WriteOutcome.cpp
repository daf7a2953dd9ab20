/*
 * Sorts a failing errno into a WriteOutcome status, and writes whole buffers to a descriptor by
 * looping over partial writes.
 */
#include "WriteOutcome.h"

#include <cerrno>
#include <unistd.h>

namespace krn {

WriteOutcome WriteOutcome::failed(Status fallback, int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return {Status::AccessDenied, error};
    case ENOSPC:
#ifdef EDQUOT // not on Windows, whose quota errors arrive as ENOSPC
    case EDQUOT:
#endif
    // EFBIG, a file past its size limit, is reported like a full disk.
    case EFBIG:
        return {Status::DiskFull, error};
    default:
        return {fallback, error};
    }
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A signal before any byte was written retries the same range.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing would otherwise repeat forever; it ends with EIO instead.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        // For example, 10 bytes with 4 written leave the last 6 for the next pass.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeAll(int fd, std::string_view text) {
    return writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace krn
