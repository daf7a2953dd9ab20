/*
 * Carries trace text from the tracing threads to one writer thread. write appends to m_queued
 * under m_mutex up to kQueueLimit. run swaps the queue out and calls writeOut without holding the
 * lock. Only the first error is kept, and an overflow cuts the trace, counts the bytes left out
 * and ends it with a note. beginClose sets a deadline, and graceLeft reports how much of it
 * remains.
 */
#include "TraceSink.h"

#include <system_error>

namespace krn {

// If no thread starts, m_cut makes every later write only count its bytes, and waitWritten returns
// at once because m_writer is not joinable.
void TraceSink::startWriter() {
    try {
        m_writer = std::thread(&TraceSink::run, this);
    } catch (const std::system_error& e) {
        m_error = m_name + ": no thread to write it (" + e.what() + ")";
        m_cut = true;
    }
}

// Gives nullopt until beginClose; after that, the milliseconds left, rounded up. Once the deadline
// has passed it gives zero and records a timeout error if none is recorded yet.
std::optional<std::chrono::milliseconds> TraceSink::graceLeft() {
    const std::lock_guard lock(m_mutex);
    if (!m_closing) {
        return std::nullopt;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(m_closeBy - std::chrono::steady_clock::now());
    if (left.count() > 0) {
        return left;
    }
    if (m_error.empty()) {
        m_error = m_name + ": the trace's reader did not take its end in time";
    }
    return std::chrono::milliseconds::zero();
}

void TraceSink::beginClose() {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        m_closeBy = std::chrono::steady_clock::now() + kCloseGrace;
    }
    // run may be waiting only for m_closing, so it is woken to finish.
    m_changed.notify_all();
}

void TraceSink::write(std::string_view text) {
    {
        const std::lock_guard lock(m_mutex);
        // After a cut or an error, text is only counted.
        if (m_cut || !m_error.empty()) {
            m_leftOut += text.size();
            return;
        }
        // The text that would pass kQueueLimit is dropped whole, and every later write is dropped
        // too.
        if (m_queued.size() + text.size() > kQueueLimit) {
            m_cut = true;
            m_overflowed = true;
            m_leftOut += text.size();
            m_error = m_name + ": the trace could not keep up and was cut";
            return;
        }
        m_queued += text;
    }
    m_changed.notify_all();
}

bool TraceSink::waitWritten() {
    std::unique_lock lock(m_mutex);
    // Gives false when, after kCloseGrace, the queue is still not written and the sink is not cut.
    return m_changed.wait_for(lock, kCloseGrace, [this] {
        return (m_queued.empty() && !m_writing) || m_cut || !m_writer.joinable();
    });
}

std::string TraceSink::error() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
}

void TraceSink::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queued.empty() || m_closing; });
        if (m_queued.empty()) {
            break; // closing, and all written
        }
        // The whole queue is taken at once and written unlocked, so write() is not blocked by slow
        // output.
        const std::string text = std::move(m_queued);
        m_queued.clear();
        m_writing = true;
        lock.unlock();
        const bool written = writeOut(text);
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
        // After a failed write, whatever is queued is dropped and the sink stops.
        if (!written) {
            m_queued.clear();
            m_cut = true;
            break;
        }
    }
    if (m_overflowed) {
        // m_leftOut is read while the lock is still held; the note is written after the lock is
        // released.
        const std::string note = "# trace incomplete: " + std::to_string(m_leftOut) +
                                 " bytes left out, the trace's reader did not keep up\n";
        lock.unlock();
        (void)writeOut(note);
    }
}

void TraceSink::fail(std::string why) {
    const std::lock_guard lock(m_mutex);
    // Keeps the first reason; later failures do not replace it.
    if (m_error.empty()) {
        m_error = std::move(why);
    }
}

} // namespace krn
