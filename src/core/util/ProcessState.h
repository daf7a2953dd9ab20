#pragma once

#include <cstdint>
#include <filesystem>

namespace krn {

/// What the clean-up of temporary files asks of the system: who we are, whether a writer is
/// gone, and whether a file is a regular file of our own user (in a shared directory, a file
/// of another user is never ours to remove because of its name).
[[nodiscard]] std::int64_t currentProcessId();
/// True only when no process with that id runs; one that runs under another user counts as
/// running.
[[nodiscard]] bool processEnded(std::int64_t pid);
[[nodiscard]] bool isOwnRegularFile(const std::filesystem::path& path);

} // namespace krn
