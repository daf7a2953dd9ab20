#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace krn {

/// Where a trace goes: a file of its own, or standard error. Text is handed to the system at
/// once, one write a call, so that a program killed in the middle leaves everything written so
/// far, and lines from several threads on one standard error never mix within a line.
class TraceSink {
public:
    /// Creates or empties `path` (owner-only: a trace holds the device's settings, whatever
    /// secrets they carry); "-" means standard error. Null, with `error` told why, when the file
    /// cannot be opened.
    [[nodiscard]] static std::unique_ptr<TraceSink> open(const std::string& path,
                                                         std::string& error);
    ~TraceSink();
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    /// Writes all of `text`; after the first failure nothing more is written.
    void write(std::string_view text);
    /// Empty while every write succeeded; otherwise why the first one failed.
    [[nodiscard]] const std::string& error() const { return m_error; }
    /// "standard error", or the file's path.
    [[nodiscard]] const std::string& name() const { return m_name; }

private:
    TraceSink(int fd, bool owned, std::string name);

    int m_fd = -1;
    bool m_owned = false;
    std::string m_name;
    std::string m_error;
};

} // namespace krn
