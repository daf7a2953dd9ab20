#pragma once

#include <filesystem>
#include <string>

namespace krn::cli {

/// Who holds the write lock of the SQLite ledger at `path`, for a station that waits for it:
/// "PID 4711 (krn570ctl) on this host", or "another process" when the system does not say
/// (another machine's process, or a system that does not list its locks).
[[nodiscard]] std::string sqliteWriteLockHolder(const std::filesystem::path& path);

} // namespace krn::cli
