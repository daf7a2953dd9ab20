/*
 * Maps a speed index to its rate, works out read waits from the time-out and the rate, and keeps
 * the lost state once the driver stops answering.
 */
#include "SerialPort.h"

#include "SpeedTable.h"

namespace krn {

SerialPort::SerialPort(PlatformPointer platform, std::int32_t rate)
    : m_platform(std::move(platform))
    , m_rate(rate) {}

std::optional<std::int32_t> SerialPort::rateOf(std::int32_t speedIndex, OpenFailure& failure) {
    const auto rate = baudRate(speedIndex);
    if (!rate) {
        // An index with no table entry records SettingsRefused and returns the empty optional.
        failure = {OpenFailure::Kind::SettingsRefused,
                   "speed index " + std::to_string(speedIndex) + " is outside 0..8"};
    }
    return rate;
}

std::chrono::milliseconds SerialPort::readWaitFor(std::size_t count) const {
    // Bytes cannot come faster than the line carries them, whatever time-out the caller chose.
    return line::readWait(m_readTimeout, count, m_rate);
}

bool SerialPort::usable() const {
    if (lost()) {
        return false;
    }
    // markLost() latches, so later calls return false at the check above without asking the
    // driver.
    if (!lineAnswers()) {
        markLost();
        return false;
    }
    return true;
}

void SerialPort::setReadTimeout(std::chrono::milliseconds timeout) {
    m_readTimeout = timeout;
}

} // namespace krn
