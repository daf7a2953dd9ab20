#pragma once

#include "QuietOutcome.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

namespace krn {

/// A byte line to the device: the serial port, or a scripted fake in unit tests.
/// Calls block the calling thread. Only purge(), cancel() and the queries may be called from
/// another thread while a read or write is in progress.
class Port {
public:
    virtual ~Port() = default;

    /// Hands every byte to the line and returns once they have been sent, as a synchronous
    /// write does. False when the line refused them or a cancel ended the write (what had not
    /// left yet is then discarded); callers check the device's answer instead.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;

    /// Reads up to `into.size()` bytes: returns as soon as that many arrived, or when the read
    /// time-out in force has passed since the call began, with what arrived (possibly nothing).
    /// A line that has gone away or a cancel returns what arrived; it never hangs, never throws.
    [[nodiscard]] virtual std::size_t read(std::span<std::uint8_t> into) = 0;

    /// Waits until a byte comes or the read time-out in force has passed with none, then takes
    /// every byte that has arrived, up to `into.size()`; a line whose rate is known may let a
    /// few byte times gather more first (line::gatherWait()). The time-out is a limit on
    /// silence: 0 means that no byte came for its length, or a cancel, a purge or a lost line.
    /// This port's own version takes one byte a call.
    [[nodiscard]] virtual std::size_t readArrived(std::span<std::uint8_t> into);

    /// The line's rate in bit/s; 0 when it has none (a scripted line).
    [[nodiscard]] virtual std::int32_t rate() const { return 0; }

    /// The total time that one read may wait, until the next change.
    virtual void setReadTimeout(std::chrono::milliseconds timeout) = 0;

    /// Discards both queues and makes a read in progress on another thread return at once.
    virtual void purge() = 0;

    /// True while the line is an open, working serial port. A line found gone counts as lost.
    [[nodiscard]] virtual bool usable() const = 0;

    /// Ends the read, write or pause in progress and makes every later one return at once, until
    /// resume(). A purge ends one read; a cancel ends the whole exchange, however many reads
    /// and pauses it still has before it would notice. Safe from any thread.
    virtual void cancel();
    /// Lets reads and pauses wait again.
    virtual void resume();
    [[nodiscard]] virtual bool cancelled() const { return m_cancelled.load(); }

    /// Waits for `span`, or less when cancelled; false, at once, when cancelled or lost.
    virtual bool pause(std::chrono::milliseconds span);

    /// True once the line has gone away (hang-up, adapter unplugged); it does not come back.
    [[nodiscard]] virtual bool lost() const { return m_lost.load(); }

    /// Names the protocol step that begins now ("probe attempt 1 of 10"), or what a step found
    /// ("image checksum 0x003E1A2B matches"), for whoever watches the line: a trace, a person
    /// waiting. It changes nothing on the line.
    virtual void step(std::string_view text) { (void)text; }
    /// How far the block transfer in progress has come: `done` of `total` bytes.
    virtual void progress(std::size_t done, std::size_t total) {
        (void)done;
        (void)total;
    }

    /// Before an exchange, the line is read and what comes is thrown away until the device has
    /// fallen silent (see waitForQuiet()): the wait begins and may last `atMost`, then it ends.
    /// For whoever watches the line; it changes nothing on it.
    virtual void quietWaitBegan(std::chrono::milliseconds atMost) { (void)atMost; }
    virtual void quietWaitEnded(const QuietOutcome& outcome) { (void)outcome; }

protected:
    /// Makes a read or write blocked on another thread look at cancelled() again.
    virtual void wakeReader() {}
    /// Const, so that usable() can record what it found.
    void markLost() const { m_lost.store(true); }
    [[nodiscard]] const std::atomic<bool>& cancelFlag() const { return m_cancelled; }

private:
    std::atomic<bool> m_cancelled{false};
    mutable std::atomic<bool> m_lost{false};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseEnded;
};

} // namespace krn
