#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace krn {

/// A byte line to the device: the serial port, or a scripted fake in unit tests.
/// Calls block the calling thread. Only purge() may be called from another thread while a
/// read or write is in progress.
class Port {
public:
    virtual ~Port() = default;

    /// Hands every byte to the line and returns once they have been sent, as a synchronous
    /// write does. False when the line refused them; callers check the device's answer instead.
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;

    /// Reads up to `into.size()` bytes: returns as soon as that many arrived, or when the read
    /// time-out in force has passed since the call began, with what arrived (possibly nothing).
    /// A line that has gone away returns what arrived; it never hangs and never throws.
    [[nodiscard]] virtual std::size_t read(std::span<std::uint8_t> into) = 0;

    /// The total time that one read may wait, until the next change.
    virtual void setReadTimeout(std::chrono::milliseconds timeout) = 0;

    /// Discards both queues and makes a read in progress on another thread return at once.
    virtual void purge() = 0;

    /// True while the line is an open, working serial port.
    [[nodiscard]] virtual bool usable() const = 0;
};

} // namespace krn
