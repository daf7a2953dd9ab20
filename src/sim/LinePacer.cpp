#include "LinePacer.h"

#include <algorithm>
#include <thread>

namespace krn::sim {

namespace {
constexpr std::int64_t kBitsPerByte = 10;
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
    // An idle line starts now; a busy one when its last byte is out. The bytes are handed over
    // once they would all have arrived, so the host never sees a byte early.
    m_sendFree = std::max(m_sendFree, Clock::now()) + wireTime(count);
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
