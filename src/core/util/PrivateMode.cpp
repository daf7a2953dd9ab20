/*
 * Strips group and other access from a regular file that has any, and reports whether it tried.
 */
#include "util/PrivateFile.h"

namespace krn {

bool madePrivate(const std::filesystem::path& path, std::error_code& error) {
    const auto status = std::filesystem::status(path, error);
    const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    // A failed status, a non-regular file or a file already private all return false with error
    // cleared.
    if (error || !std::filesystem::is_regular_file(status) ||
        (status.permissions() & others) == std::filesystem::perms::none) {
        error.clear();
        return false;
    }
    // True even when this fails; error then holds the reason.
    std::filesystem::permissions(path, others, std::filesystem::perm_options::remove, error);
    return true;
}

} // namespace krn
