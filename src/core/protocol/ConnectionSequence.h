#pragma once

#include "LocalDateTime.h"
#include "ProtocolTimings.h"
#include "TransferBuffer.h"
#include "serial/Port.h"

#include <cstdint>
#include <functional>
#include <string>

namespace krn {

/// How the device handshake after the open ended.
struct HandshakeResult {
    /// The step that failed; None when the device is ready.
    enum class Step {
        None,
        Probe,
        ClockReadEcho,
        ClockRecord,
        ClockReadTrailer,
        ClockSetEcho,
        ClockSetTrailer,
        VerifyEcho,
        VerifyRecord,
        VerifyTrailer
    };
    Step failedAt = Step::None;
    /// The result message: " Terminal time: ..." then "\nWindows time: ..." with the outcome
    /// appended. Empty when the device is not ready.
    std::string message;
    /// True when the clock read back equals the time written.
    bool synchronized = false;

    /// For a person: why the device is not ready, as "no answer to the probe"; empty when ready.
    std::string reason;

    /// The device's clock as it reported it before the set, "2005-03-06 09:15"; empty when the
    /// handshake failed before the clock was read. A depot's record wants it even when a later
    /// step failed: a clock far off tells of a flat backup battery.
    std::string deviceClock;

    [[nodiscard]] bool ready() const { return failedAt == Step::None; }
};

/// Keeps a stop from cutting an exchange of a few bytes that has begun (the clock set): cut, it
/// would leave the device with part of a record. begin() says whether the exchange may begin
/// (false once the link is stopped); end() lets a stop that came meanwhile act. Empty: nothing
/// is shielded.
struct ShortExchange {
    std::function<bool()> begin;
    std::function<void()> end;
};

/// Probe, clock read, clock set from `clock` (read once, after the clock read) and verify, on a
/// port that the open has just set up (read time-out `timings.openRead`). Nothing is purged; the
/// caller purges after it has shown the message, or closes the port when the device is not ready.
/// The clock set runs inside `shortExchange`.
[[nodiscard]] HandshakeResult runHandshake(Port& port, TransferBuffer& buffer,
                                           const ProtocolTimings& timings, const LocalClock& clock,
                                           const ShortExchange& shortExchange = {});

/// Sends the release marker (64 bytes of 0xCF); reads nothing. The caller closes the port.
void releaseDevice(Port& port, TransferBuffer& buffer);

/// The caption of a connected port: "PORT: RATE", for example "COM1: 38400".
[[nodiscard]] std::string connectedCaption(const std::string& portName, std::int32_t speedIndex);

} // namespace krn
