#pragma once

#include <filesystem>
#include <string>

/// The file under an AuditLog, as each system keeps it: opened for appending, each line on the
/// disk before it counts. Failures leave errno set.
namespace krn::cli::audit {

/// The descriptor of `path` opened (or created) for appending; -1 when it cannot be.
[[nodiscard]] int openForAppending(const std::filesystem::path& path);

/// Appends `text` in one write where the system allows, so that two stations appending to one
/// log on the same machine do not interleave inside a line; then waits until it is on the disk.
[[nodiscard]] bool appendDurably(int fd, const std::string& text);

/// What must come before the first line of this run: the header in an empty file, a line end
/// after a line that a crash cut off.
[[nodiscard]] std::string lead(int fd, const std::string& header);

void close(int fd);

} // namespace krn::cli::audit
