#pragma once

#include "serial/Port.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace krn::test {

/// A device line for widget tests: each read hands out the next fed chunk; with none left it
/// blocks, as a silent device does, until purge(), cancel() or more data, whatever the read time-out.
/// A read that nothing ends within `kStuck` gives up and is counted, so a test that forgot to
/// purge fails instead of hanging.
class BlockingFakePort : public Port {
public:
    static constexpr std::chrono::seconds kStuck{10};

    /// One chunk for one read (a read takes at most its size; the rest stays for the next).
    void feed(std::string chunk) {
        {
            const std::lock_guard lock(m_mutex);
            m_chunks.push_back(std::move(chunk));
        }
        m_changed.notify_all();
    }

    bool write(std::span<const std::uint8_t> bytes) override {
        const std::lock_guard lock(m_mutex);
        (void)bytes;
        ++m_writes;
        return true;
    }

    [[nodiscard]] std::size_t read(std::span<std::uint8_t> into) override {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        const int purges = m_purges;
        const bool ended = m_changed.wait_for(lock, kStuck, [&] {
            return !m_chunks.empty() || m_purges != purges || cancelled();
        });
        --m_waiting;
        if (!ended) {
            ++m_stuckReads;
        }
        if (m_chunks.empty() || m_purges != purges || cancelled()) {
            return 0;
        }
        std::string& chunk = m_chunks.front();
        const std::size_t count = std::min(chunk.size(), into.size());
        std::copy_n(chunk.begin(), count, into.begin());
        chunk.erase(0, count);
        if (chunk.empty()) {
            m_chunks.pop_front();
        }
        return count;
    }

    /// The wait for a quiet line before an exchange reads this way: a line with nothing fed is
    /// silent, and it says so at once rather than blocking as the exchange's reads do.
    [[nodiscard]] std::size_t readArrived(std::span<std::uint8_t> into) override {
        {
            const std::lock_guard lock(m_mutex);
            if (m_chunks.empty()) {
                return 0;
            }
        }
        return read(into);
    }
    // Reads block until data or a purge whatever the time-out: the dialog must not need it.
    void setReadTimeout(std::chrono::milliseconds /*timeout*/) override {}

    void purge() override {
        {
            const std::lock_guard lock(m_mutex);
            m_chunks.clear();
            ++m_purges;
        }
        m_changed.notify_all();
    }

    [[nodiscard]] bool usable() const override { return true; }

protected:
    void wakeReader() override {
        // Under the lock, so that a read between its check and its wait cannot miss it.
        const std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }

public:
    /// Reads now blocked for want of data.
    [[nodiscard]] int waitingReads() const { return locked(m_waiting); }
    [[nodiscard]] int writes() const { return locked(m_writes); }
    [[nodiscard]] int purges() const { return locked(m_purges); }
    [[nodiscard]] int stuckReads() const { return locked(m_stuckReads); }

private:
    [[nodiscard]] int locked(const int& counter) const {
        const std::lock_guard lock(m_mutex);
        return counter;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_chunks;
    int m_waiting = 0;
    int m_writes = 0;
    int m_purges = 0;
    int m_stuckReads = 0;
};

} // namespace krn::test
