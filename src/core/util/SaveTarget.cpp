#include "SaveTarget.h"

namespace krn {

std::filesystem::path resolvedTarget(const std::filesystem::path& target) {
    std::error_code ignored;
    if (std::filesystem::is_symlink(target, ignored)) {
        auto resolved = std::filesystem::weakly_canonical(target, ignored);
        if (!ignored) {
            return resolved;
        }
    }
    // Absolute, for the system calls that do not take a name relative to the working
    // directory (Wine's ReplaceFileW).
    auto absolute = std::filesystem::absolute(target, ignored);
    return ignored ? target : absolute;
}

std::filesystem::path directoryOf(const std::filesystem::path& target) {
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

} // namespace krn
