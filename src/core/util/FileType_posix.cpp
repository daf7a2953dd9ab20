/*
 * Maps the file-type bits of a stat mode to a phrase for messages, empty for a regular file.
 */
#include "FileType.h"

#include <sys/stat.h>

namespace krn {

std::string_view fileTypeName(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return {};
    case S_IFDIR:
        return "a directory";
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        // Any type bits not listed above.
        return "not a regular file";
    }
}

} // namespace krn
