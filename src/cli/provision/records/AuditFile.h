#pragma once

#include <filesystem>
#include <string>

/// The platform's part of the audit log: its file, its lock and its durable append. Failures
/// leave errno set.
namespace krn::cli::audit {

/// Opens (or creates) `path` for appending; `created` tells whether this call made the file.
/// -1 when it cannot be opened.
[[nodiscard]] int openForAppending(const std::filesystem::path& path, bool& created);
/// Makes a new file's name durable: its directory reaches the disk.
[[nodiscard]] bool syncDirectory(const std::filesystem::path& path);
/// Writes all of `text` and waits until it is on the disk.
[[nodiscard]] bool appendDurably(int fd, const std::string& text);
/// What must come before the first line of this run: the header in an empty file, a line end
/// after a line that a crash cut off.
[[nodiscard]] std::string lead(int fd, const std::string& header);
/// Takes the file's exclusive lock, which stations that share the log take turns on, if no
/// other process holds it: false when one does. A file that cannot be locked at all is written
/// without the lock.
[[nodiscard]] bool tryLock(int fd);
void unlock(int fd);
void close(int fd);

} // namespace krn::cli::audit
