#include "LinePacer.h"

#include <algorithm>
#include <thread>

namespace krn::sim {

namespace {
constexpr std::int64_t kBitsPerByte = 10;
// How long a line may lag behind its schedule and still count as sending without a pause.
constexpr std::chrono::milliseconds kIdleGap{2};
} // namespace

LinePacer::LinePacer(std::int32_t rate, std::chrono::milliseconds maxInputLag)
    : m_rate(rate)
    , m_maxInputLag(maxInputLag) {}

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

void LinePacer::beforeSend(std::size_t count) {
    if (!paced()) {
        return;
    }
    // An idle line starts now; a busy one when its last byte is out. A sleep ends late by tens
    // of microseconds, so a line that is only that far behind is still busy: restarting it from
    // the moment of waking would stretch every chunk by the lateness (a fifth at 115200 bit/s).
    // The bytes are handed over once they would all have arrived: the host never sees one early.
    const auto now = Clock::now();
    if (now > m_sendFree + kIdleGap) {
        m_sendFree = now;
    }
    m_sendFree += wireTime(count);
    std::this_thread::sleep_until(m_sendFree);
}

void LinePacer::afterReceive(std::size_t count, std::size_t backlog) {
    if (!paced()) {
        return;
    }
    if (wireTime(backlog) > m_maxInputLag) {
        m_receiveFree = Clock::now();
        return;
    }
    m_receiveFree = std::max(m_receiveFree, Clock::now()) + wireTime(count);
    std::this_thread::sleep_until(m_receiveFree);
}

} // namespace krn::sim
