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
    if (renamed) {
        std::error_code ignored;
        ::close(fd);
        std::filesystem::remove(temporary, ignored);
        errno = renamed.value();
        return -1;
    }
    return fd;
}

bool madePrivate(const std::filesystem::path& path, std::error_code& error) {
    const auto status = std::filesystem::status(path, error);
    const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    if (error || !std::filesystem::is_regular_file(status) ||
        (status.permissions() & others) == std::filesystem::perms::none) {
        error.clear();
        return false;
    }
    std::filesystem::permissions(path, others, std::filesystem::perm_options::remove, error);
    return true;
}

} // namespace krn
