#include "LinePacer.h"

#include "serial/WireTime.h"

#include <algorithm>
#include <thread>

namespace krn::sim {

namespace {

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
    const auto perSecond = static_cast<std::size_t>(m_rate / line::kBitsPerByte);
    return std::max<std::size_t>(1, perSecond * static_cast<std::size_t>(kStep.count()) / 1000);
}

LinePacer::Clock::duration LinePacer::wireTime(std::size_t count) const {
    return std::chrono::duration_cast<Clock::duration>(line::wireTime(count, m_rate));
}

void LinePacer::beforeSend(std::size_t count) {
    if (!paced()) {
        return;
    }
    // The bytes are handed over once they would all have arrived, so the host never sees a
    // byte early. An answer is everything sent until the host speaks again, however many pieces
    // it goes out in: its pieces run on from the line's schedule, or the small delay with which
    // every sleep ends would add up over thousands of them. A new answer begins no earlier than
    // now, or one that follows the last within a few milliseconds would be booked into the idle
    // time before it.
    const bool sameAnswer = !m_heardSinceSend;
    m_heardSinceSend = false;
    const Clock::time_point start =
        sameAnswer ? lineStart(m_sendFree) : std::max(m_sendFree, Clock::now());
    m_sendFree = start + wireTime(count);
    std::this_thread::sleep_until(m_sendFree);
}

void LinePacer::expectWrite(std::size_t count) {
    m_owed = count;
    m_roomSince.reset();
    m_inTail = false;
    m_tailScale = 1.0;
}

void LinePacer::afterReceive(std::size_t count, bool hostWriting) {
    m_heardSinceSend = true;
    if (!paced()) {
        return;
    }
    // The host speaks after the device has answered: bytes read after an answer begin a new
    // write of the host, which starts on the line no earlier than now.
    const bool afterAnswer = m_sendFree > m_receiveFree;
    const Clock::time_point start =
        afterAnswer ? std::max(m_receiveFree, Clock::now()) : lineStart(m_receiveFree);
    m_receiveFree = start + receiveTime(count, hostWriting);
    std::this_thread::sleep_until(m_receiveFree);
}

LinePacer::Clock::duration LinePacer::receiveTime(std::size_t count, bool hostWriting) {
    const Clock::duration wire = wireTime(count);
    if (m_owed == 0) {
        return wire;
    }
    m_owed -= std::min(count, m_owed);
    // The terminal frees room for a held-up writer only now and then, and the writer takes it
    // as soon as it runs again; room that stays free for a while means the write has returned.
    // Should the writer show up again after all, the line goes back to its own pace.
    const auto now = Clock::now();
    if (hostWriting) {
        m_roomSince.reset();
        m_inTail = false;
        return wire;
    }
    if (!m_roomSince) {
        m_roomSince = now;
    }
    if (!m_inTail && now - *m_roomSince >= kRoomSettle) {
        m_inTail = true;
        const Clock::duration rest = wireTime(m_owed);
        m_tailScale = rest > kMaxTailTime ? std::chrono::duration<double>(kMaxTailTime) /
                                                std::chrono::duration<double>(rest)
                                          : 1.0;
    }
    return m_inTail ? std::chrono::duration_cast<Clock::duration>(wire * m_tailScale) : wire;
}

} // namespace krn::sim
