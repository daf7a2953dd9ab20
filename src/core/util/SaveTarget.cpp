/*
 * Finds the file that a save replaces and the folder that holds it. Before a save, it checks that
 * the save can go ahead by making a probe file beside the resolved target and removing it again.
 * The probe is named by TemporaryNames::beside and made by createPrivateFile.
 */
#include "SaveTarget.h"

#include "OutputFile.h"
#include "PrivateFile.h"
#include "TemporaryNames.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace krn {

std::filesystem::path resolvedTarget(const std::filesystem::path& target) {
    std::error_code ignored;
    // Only a link is canonicalised; after any error the absolute path below is used instead.
    if (std::filesystem::is_symlink(target, ignored)) {
        auto resolved = std::filesystem::weakly_canonical(target, ignored);
        if (!ignored) {
            return resolved;
        }
    }
    // Absolute, for the system calls that do not take a name relative to the working
    // directory (Wine's ReplaceFileW).
    auto absolute = std::filesystem::absolute(target, ignored);
    // When absolute() fails, the target comes back as given.
    return ignored ? target : absolute;
}

std::filesystem::path directoryOf(const std::filesystem::path& target) {
    // For example, "a.krn" gives "." and "/x/a.krn" gives "/x".
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

std::string whyNotSavable(const std::filesystem::path& target) {
    if (namesOpenDescriptor(target)) {
        return {};
    }
    const std::filesystem::path resolved = resolvedTarget(target);
    std::error_code error;
    const auto status = std::filesystem::status(resolved, error);
    if (std::filesystem::is_directory(status)) {
        return "it is a folder";
    }
    // Devices and FIFOs are written in place, so no probe is made; a target that does not exist
    // still goes on to the probe.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return {};
    }
    const std::filesystem::path probe = TemporaryNames::beside(resolved);
    const int fd = createPrivateFile(probe);
    if (fd < 0) {
        // The system's text for the errno of the failed create.
        return std::generic_category().message(errno);
    }
    ::close(fd);
    // A failed removal is ignored: the answer is only about whether a file can be created.
    std::filesystem::remove(probe, error);
    return {};
}

} // namespace krn
