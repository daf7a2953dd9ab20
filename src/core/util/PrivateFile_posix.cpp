#include "PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace krn {

namespace {

/// Read and write for the owner alone; the umask can only take from it.
constexpr mode_t kOwnerOnly = 0600;
/// Read and write for the owner and the group: set after the creation, past the umask, since
/// the group's other members must be able to write the file too.
constexpr mode_t kOwnerAndGroup = 0660;

} // namespace

int createPrivateFile(const std::filesystem::path& path, FileSharing sharing) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerOnly);
    if (fd >= 0 && sharing == FileSharing::WithGroup) {
        (void)::fchmod(fd, kOwnerAndGroup);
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
