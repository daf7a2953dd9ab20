#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace krn::cli {

/// A log that is only ever appended to, one line at a time, each on the disk before append()
/// returns: a crash or a power cut loses at most the line being written, and no run rewrites
/// what an earlier one recorded. A new or empty file gets `header` as its first line; a file
/// whose last line was cut off by a crash gets a line end first, so the next line stands on
/// its own. Several stations may share one log: each takes the file's exclusive lock (flock)
/// around that decision and around each line (a wait that a stop ends), and a station that creates the log syncs its
/// directory, so the file itself survives a power cut.
class AuditLog {
public:
    /// Opens (or creates) `path` for appending; nothing, with `error` saying why, when it cannot.
    [[nodiscard]] static std::optional<AuditLog>
    open(const std::filesystem::path& path, const std::string& header, std::string& error);
    AuditLog(AuditLog&& other) noexcept;
    AuditLog& operator=(AuditLog&&) = delete;
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;
    ~AuditLog();

    /// Appends `line` (with its line end) and waits until it is on the disk; false, with
    /// `error`, when it could not be written whole.
    [[nodiscard]] bool append(const std::string& line, std::string& error);
    /// A wait for another process's lock on the log ends soon after `stopping` turns true; the
    /// line is then not written, and append() says so.
    void stopWhen(std::function<bool()> stopping) { m_stopping = std::move(stopping); }

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    /// The log's first line as it was when it was opened (with its line end): the header that
    /// its lines follow, `header` for a new log; empty when it cannot be read.
    [[nodiscard]] const std::string& firstLine() const { return m_firstLine; }

private:
    AuditLog(int fd, std::filesystem::path path);

    int m_fd = -1;
    std::filesystem::path m_path;
    std::function<bool()> m_stopping;
    std::string m_firstLine;
    bool m_gaveUpOnStop = false;
};

} // namespace krn::cli
