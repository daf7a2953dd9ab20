#include "LinePacer.h"

#include <algorithm>
#include <thread>

namespace krn::sim {

namespace {

constexpr std::int64_t kBitsPerByte = 10;

// Every sleep ends a little late. Within one stream of bytes the next chunk is timed from when
// the line really is free again, so those delays do not add up; only a line that has been idle
// for longer than this starts afresh from now.
constexpr auto kIdleAfter = std::chrono::milliseconds(5);

LinePacer::Clock::time_point lineStart(LinePacer::Clock::time_point free) {
    const auto now = LinePacer::Clock::now();
    return now - free > kIdleAfter ? now : free;
}

} // namespace

LinePacer::LinePacer(std::int32_t rate)
    : m_rate(rate) {}

std::size_t LinePacer::chunkSize() const {
    if (!paced()) {
        return 4096;
    }
    return std::max<std::size_t>(1, static_cast<std::size_t>(m_rate / kBitsPerByte / 1000));
}

LinePacer::Clock::duration LinePacer::wireTime(std::size_t count) const {
    if (!paced()) {
        return Clock::duration::zero();
    }
    const auto ns = static_cast<std::int64_t>(count) * kBitsPerByte * 1'000'000'000 / m_rate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

void LinePacer::beforeSend(std::size_t count, bool continues) {
    if (!paced()) {
        return;
    }
    // The bytes are handed over once they would all have arrived, so the host never sees a
    // byte early. Only the chunks of one answer run on from the line's schedule; an answer
    // begins no earlier than now, or one that follows the last within a few milliseconds would
    // be booked into the idle time before it.
    const Clock::time_point start =
        continues ? lineStart(m_sendFree) : std::max(m_sendFree, Clock::now());
    m_sendFree = start + wireTime(count);
    std::this_thread::sleep_until(m_sendFree);
}

void LinePacer::expectWrite(std::size_t count) {
    m_owed = count;
    m_tailScale = 1.0;
}

void LinePacer::afterReceive(std::size_t count) {
    if (!paced()) {
        return;
    }
    // The host speaks after the device has answered: bytes read after an answer begin a new
    // write of the host, which starts on the line no earlier than now.
    const bool afterAnswer = m_sendFree > m_receiveFree;
    const Clock::time_point start =
        afterAnswer ? std::max(m_receiveFree, Clock::now()) : lineStart(m_receiveFree);
    m_receiveFree = start + receiveTime(count);
    std::this_thread::sleep_until(m_receiveFree);
}

LinePacer::Clock::duration LinePacer::receiveTime(std::size_t count) {
    const Clock::duration wire = wireTime(count);
    if (m_owed == 0) {
        return wire;
    }
    const bool inTail = m_owed <= kTerminalQueue;
    m_owed -= std::min(count, m_owed);
    if (!inTail && m_owed <= kTerminalQueue) {
        const Clock::duration tail = wireTime(m_owed);
        m_tailScale = tail > kMaxTailTime ? std::chrono::duration<double>(kMaxTailTime) /
                                                std::chrono::duration<double>(tail)
                                          : 1.0;
    }
    if (!inTail) {
        return wire;
    }
    return std::chrono::duration_cast<Clock::duration>(wire * m_tailScale);
}

} // namespace krn::sim
