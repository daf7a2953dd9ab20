/*
 * Replaces a path with a new private file, made beside it under a temporary name and renamed over
 * it.
 */
#include "PrivateFile.h"

#include "TemporaryNames.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace krn {

int replaceWithPrivateFile(const std::filesystem::path& path) {
    const std::filesystem::path temporary = TemporaryNames::beside(path);
    const int fd = createPrivateFile(temporary);
    if (fd < 0) {
        return -1;
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, path, renamed);
    // errno is set from the rename's error only after close and remove, so their own errors cannot
    // overwrite it.
    if (renamed) {
        std::error_code ignored;
        ::close(fd);
        std::filesystem::remove(temporary, ignored);
        errno = renamed.value();
        return -1;
    }
    return fd;
}

} // namespace krn
