#pragma once

#include "FakePort.h"
#include "protocol/CommandCode.h"
#include "protocol/ProtocolTimings.h"
#include "settings/ConfigFields.h"

#include <algorithm>
#include <chrono>

namespace krn::test {

/// A whole echo or trailer of a code.
inline Bytes echoOf(CommandCode code) {
    return repeat(codeByte(code), kMarkerLength);
}

/// A marker as the host sends it.
inline Bytes markerOf(CommandCode code) {
    return echoOf(code);
}

/// 16 bytes that are not all the code but sum to 16 times it.
inline Bytes mixedEchoOf(CommandCode code) {
    Bytes bytes = echoOf(code);
    bytes[0] = static_cast<std::uint8_t>(bytes[0] - 3);
    bytes[7] = static_cast<std::uint8_t>(bytes[7] + 2);
    bytes[15] = static_cast<std::uint8_t>(bytes[15] + 1);
    return bytes;
}

/// 15 bytes that sum to 16 times the code (every code below 0xF0 can; the probe's cannot).
inline Bytes shortEchoOf(CommandCode code) {
    Bytes bytes = repeat(codeByte(code), kMarkerLength - 1);
    std::uint32_t missing = codeByte(code);
    for (std::uint8_t& byte : bytes) {
        const std::uint32_t add = std::min<std::uint32_t>(missing, 255u - byte);
        byte = static_cast<std::uint8_t>(byte + add);
        missing -= add;
    }
    return bytes;
}

/// A 32-bit sum as the device sends it, most significant byte first.
inline Bytes sumBytes(std::uint32_t sum) {
    return {static_cast<std::uint8_t>(sum >> 24), static_cast<std::uint8_t>(sum >> 16),
            static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)};
}

/// Settings that differ from the defaults in a few texts and the index.
inline ConfigFields sampleFields() {
    ConfigFields fields = ConfigFields::defaults();
    fields.text(Field::FtpServer) = "ftp.example.net";
    fields.text(Field::FtpUserName) = "depot7";
    fields.FiscalMemoryType = 3;
    return fields;
}

/// Timings whose waits cost nothing; the fake port never waits anyway, only the probe pauses.
inline ProtocolTimings instantTimings() {
    ProtocolTimings timings;
    timings.probePause = std::chrono::milliseconds{0};
    return timings;
}

} // namespace krn::test
