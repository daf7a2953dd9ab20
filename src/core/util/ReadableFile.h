#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace krn {

/// A file opened for reading, without waiting (a FIFO without a writer cannot hang the open),
/// for as long as the object lives, with what a reader must know before it trusts the content:
/// what kind of file it is, how large, and a lock that keeps writers of our own out meanwhile.
/// The descriptor reads through FileInputBuffer. Failures are errno values on every platform.
class ReadableFile {
public:
    /// Opens `path`; isOpen() and error() tell how that went.
    explicit ReadableFile(const std::filesystem::path& path);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    /// The errno of the failed open or lock; 0 when none failed.
    [[nodiscard]] int error() const { return m_error; }
    /// The C runtime descriptor, -1 when the open failed.
    [[nodiscard]] int descriptor() const { return m_fd; }

    [[nodiscard]] bool isDirectory() const { return m_directory; }
    /// What the file is when it is no regular file ("a FIFO"); empty for a regular file.
    [[nodiscard]] std::string_view typeName() const { return m_typeName; }
    [[nodiscard]] std::uint64_t size() const { return m_size; }

    /// Takes a shared (readers) or an exclusive lock on the whole file without waiting; false,
    /// with error() EWOULDBLOCK, while another holds one that excludes it.
    [[nodiscard]] bool tryLock(bool exclusive);

private:
    int m_fd = -1;
    int m_error = 0;
    bool m_directory = false;
    std::string_view m_typeName;
    std::uint64_t m_size = 0;
};

} // namespace krn
