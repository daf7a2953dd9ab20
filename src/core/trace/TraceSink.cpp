#include "TraceSink.h"

namespace krn {

void TraceSink::beginClose() {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        m_closeBy = std::chrono::steady_clock::now() + kCloseGrace;
    }
    m_changed.notify_all();
}

void TraceSink::write(std::string_view text) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_cut || !m_error.empty()) {
            m_leftOut += text.size();
            return;
        }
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
        const std::string text = std::move(m_queued);
        m_queued.clear();
        m_writing = true;
        lock.unlock();
        const bool written = writeOut(text);
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
        if (!written) {
            m_queued.clear();
            m_cut = true;
            break;
        }
    }
    if (m_overflowed) {
        const std::string note = "# trace incomplete: " + std::to_string(m_leftOut) +
                                 " bytes left out, the trace's reader did not keep up\n";
        lock.unlock();
        (void)writeOut(note);
    }
}

void TraceSink::fail(std::string why) {
    const std::lock_guard lock(m_mutex);
    if (m_error.empty()) {
        m_error = std::move(why);
    }
}

} // namespace krn
