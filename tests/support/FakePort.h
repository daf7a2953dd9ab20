#pragma once

#include "serial/Port.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace krn::test {

using Bytes = std::vector<std::uint8_t>;

/// `count` bytes of `value`.
[[nodiscard]] Bytes repeat(std::uint8_t value, std::size_t count);
/// The bytes of a text.
[[nodiscard]] Bytes bytesOf(std::string_view text);
/// The parts one after the other.
[[nodiscard]] Bytes join(std::initializer_list<Bytes> parts);

/// A scripted stand-in for a serial line, for unit tests where timing does not matter.
/// The device side is played by bytes fed up front and by a script of replies, the next of
/// which is queued each time the host writes. A read takes what is queued, up to its size, and
/// never waits: with nothing queued it returns 0 at once, as a real read would at its time-out.
/// Everything the host does is recorded in order.
class FakePort final : public Port {
public:
    /// One thing the host did.
    struct Event {
        enum class Kind { Write, Read, Purge };
        Kind kind = Kind::Write;
        Bytes bytes;                          // written, or received by a read
        std::size_t requested = 0;            // a read's size
        std::chrono::milliseconds timeout{0}; // the read time-out in force for a read
    };

    /// Queues bytes for the host to read.
    void feed(std::span<const std::uint8_t> bytes);
    /// Adds a reply to the script: it is queued when the host makes its next unanswered write.
    /// An empty reply answers a write with silence.
    void reply(Bytes bytes);
    /// A reply with pauses: each later part comes only after a read has ended short, as if the
    /// device fell silent for longer than that read's time-out.
    void replyInParts(std::vector<Bytes> parts);

    bool write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> into) override;
    void setReadTimeout(std::chrono::milliseconds timeout) override { m_timeout = timeout; }
    void purge() override;
    [[nodiscard]] bool usable() const override { return true; }

    [[nodiscard]] const std::vector<Event>& events() const { return m_events; }
    /// Every write, in order.
    [[nodiscard]] std::vector<Bytes> writes() const;
    /// The last write; empty when there was none.
    [[nodiscard]] Bytes lastWrite() const;
    /// Every read, in order.
    [[nodiscard]] std::vector<Event> reads() const;
    /// Bytes still queued, unread.
    [[nodiscard]] std::size_t pending() const { return m_input.size(); }

private:
    void releaseHeldPart();

    std::deque<std::uint8_t> m_input;
    std::deque<std::vector<Bytes>> m_script;
    std::deque<Bytes> m_held; // parts of the current reply that wait for a read to time out
    std::vector<Event> m_events;
    std::chrono::milliseconds m_timeout{3000};
};

} // namespace krn::test
