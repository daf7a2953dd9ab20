/*
 * Implements a read-only stream buffer over a descriptor. underflow refills a 4096-byte buffer
 * with one read() and remembers the first failure's errno. seekoff turns stream positions into
 * lseek calls, allowing for bytes already read ahead, and empties the buffer after any move.
 * seekpos hands its work to seekoff.
 */
#include "FileInputBuffer.h"

#include <cerrno>
#include <unistd.h>

namespace krn {

FileInputBuffer::int_type FileInputBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // read() is retried when a signal interrupts it; 0 means end of file, a negative count an
    // error.
    ssize_t got = 0;
    do {
        got = ::read(m_fd, m_buffer.data(), m_buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // Only the first errno is kept, so a later end of file or failure cannot overwrite it.
        if (got < 0 && m_error == 0) {
            m_error = errno;
        }
        return traits_type::eof();
    }
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
    return traits_type::to_int_type(*gptr());
}

FileInputBuffer::pos_type FileInputBuffer::seekoff(off_type offset,
                                                   std::ios_base::seekdir direction,
                                                   std::ios_base::openmode which) {
    if ((which & std::ios_base::in) == 0) {
        return pos_type(off_type(-1));
    }
    // The descriptor is ahead of the reader by what is still buffered.
    const off_type buffered = egptr() - gptr();
    // Example: with the descriptor at 4096 and 1000 bytes still buffered, the reader stands at
    // 3096, and a relative offset of +10 becomes an absolute 3106.
    if (direction == std::ios_base::cur) {
        const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
        if (position < 0) {
            return pos_type(off_type(-1));
        }
        if (offset == 0) {
            return pos_type(position - buffered);
        }
        offset += position - buffered;
        direction = std::ios_base::beg;
    }
    const off_t moved =
        ::lseek(m_fd, offset, direction == std::ios_base::beg ? SEEK_SET : SEEK_END);
    if (moved < 0) {
        return pos_type(off_type(-1));
    }
    // Empties the buffer so the next underflow reads from the new position instead of handing out
    // bytes read before the move.
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
    return pos_type(moved);
}

FileInputBuffer::pos_type FileInputBuffer::seekpos(pos_type position,
                                                   std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

} // namespace krn
