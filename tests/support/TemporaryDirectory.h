#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace krn::test {

/// A fresh directory under the system's temporary directory, removed with everything in it
/// when the object goes. One per test keeps tests apart when they run in parallel.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    /// A path inside the directory.
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
        return m_path / name;
    }

private:
    std::filesystem::path m_path;
};

/// The whole content of a file as bytes in a string; empty when it cannot be read.
[[nodiscard]] std::string readFileBytes(const std::filesystem::path& path);

/// Creates or replaces a file with exactly `bytes`.
void writeFileBytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace krn::test
