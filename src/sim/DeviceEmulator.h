#pragma once

#include "DeviceClock.h"
#include "DeviceCommand.h"
#include "DeviceLine.h"
#include "ExchangeLog.h"
#include "FaultPlan.h"
#include "ImageStore.h"
#include "MarkerDetector.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace krn::sim {

/// What the device is made of. The emulator uses these objects; the caller owns them.
struct DeviceParts {
    DeviceLine& line;
    DeviceClock& clock;
    ImageStore& image;
    const FaultPlan& faults;
    ExchangeLog& log;
    int signalLevel = 3; ///< the second indicator of the signal report
};

/// The terminal device's side of the protocol: waits for markers and answers each as the
/// device does, with the faults of its plan.
class DeviceEmulator {
public:
    explicit DeviceEmulator(DeviceParts parts);

    /// How long the device waits for the next byte of data that a host owes it.
    static constexpr std::chrono::milliseconds kDataTimeout{2000};

    /// Answers the host until `stop` is set or the device has vanished.
    void run(const std::atomic<bool>& stop);

    [[nodiscard]] bool vanished() const { return m_vanished; }

private:
    void take(std::uint8_t byte);
    void answer(CommandCode command);
    void probe();
    void clockRead();
    void clockSet();
    void imageRead();
    void imageWrite();
    void dump();
    void signal();

    /// The 16-byte echo or trailer of a command, mixed when the faults say so.
    bool sendRun(CommandCode command, bool mixed);
    bool sendRun(CommandCode command);
    /// Sends a transfer's bytes, cut after `limit`; vanishes when the plan says so.
    bool sendTransfer(std::span<const std::uint8_t> bytes, std::size_t limit);
    /// True when the host sent something before the answer's byte `sent`; what it sent is
    /// kept for the command loop.
    [[nodiscard]] bool hostInterrupted(std::size_t sent);
    /// Takes exactly `into.size()` bytes of data unless the host stops for kDataTimeout.
    [[nodiscard]] std::size_t receiveData(std::span<std::uint8_t> into);
    [[nodiscard]] bool nextByte(std::uint8_t& byte, std::chrono::milliseconds timeout);
    void recordData(CommandCode command, std::size_t count, const std::string& detail);
    void vanish();

    DeviceParts m_parts;
    MarkerDetector m_detector;
    std::vector<std::uint8_t> m_input = std::vector<std::uint8_t>(4096);
    std::size_t m_inputPos = 0;
    std::size_t m_inputEnd = 0;
    std::size_t m_sinceCommand = 0;
    bool m_vanished = false;
    bool m_paused = false; // the pause of the fault plan has been made
};

} // namespace krn::sim
