#pragma once

#include <array>
#include <streambuf>

namespace krn {

/// A read-only stream buffer over an open file descriptor, so that a file can be read through
/// a std::istream while its descriptor holds a lock. It can seek (a reader measures how much
/// input is left before trusting a length). The caller owns the descriptor.
/// A failing read() ends the input and keeps its errno in error().
class FileInputBuffer : public std::streambuf {
public:
    explicit FileInputBuffer(int fd)
        : m_fd(fd) {}

    /// The errno of the first failed read, 0 when none failed.
    [[nodiscard]] int error() const { return m_error; }

protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    int m_fd = -1;
    int m_error = 0;
    std::array<char, 4096> m_buffer{};
};

} // namespace krn
