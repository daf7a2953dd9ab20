#include "ConnectionSequence.h"

#include "ClockRecord.h"
#include "Marker.h"
#include "serial/SpeedTable.h"
#include "util/Messages.h"

#include <algorithm>
#include <string>

namespace krn {
namespace {

using Step = HandshakeResult::Step;

// One probe attempt. Only bytes that arrived count: the attempt ends at the first read that
// yields nothing, so a silent line never passes on what the buffer held before.
bool probeOnce(Port& port, TransferBuffer& buffer) {
    sendMarker(port, buffer.bytes(), CommandCode::Probe);
    std::uint32_t sum = 0;
    std::size_t received = 0;
    while (received < kMarkerLength && port.read(buffer.first(1)) == 1) {
        sum += buffer.bytes()[0];
        ++received;
    }
    return received == kMarkerLength && sum == echoSum(CommandCode::Probe);
}

bool probe(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings) {
    for (int attempt = 0; attempt < timings.probeAttempts; ++attempt) {
        port.step("probe attempt " + std::to_string(attempt + 1) + " of " +
                  std::to_string(timings.probeAttempts));
        if (probeOnce(port, buffer)) {
            return true;
        }
        if (!port.pause(timings.probePause)) {
            return false; // cancelled, or the line went away: no attempt left could pass
        }
    }
    return false;
}

// The steps of one clock-read exchange, which the connection runs twice.
struct ClockReadSteps {
    std::string_view name;
    Step echo;
    Step record;
    Step trailer;
};

constexpr ClockReadSteps kClockRead{"clock read", Step::ClockReadEcho, Step::ClockRecord,
                                    Step::ClockReadTrailer};
constexpr ClockReadSteps kVerify{"clock read back", Step::VerifyEcho, Step::VerifyRecord,
                                 Step::VerifyTrailer};

// Marker, echo, the five clock bytes and the trailer; the failing step or Step::None.
Step readClock(Port& port, TransferBuffer& buffer, const ClockReadSteps& steps,
               clockrecord::Bytes& record) {
    port.step(steps.name);
    sendMarker(port, buffer.bytes(), CommandCode::ClockRead);
    if (!readEcho(port, buffer.bytes(), CommandCode::ClockRead)) {
        return steps.echo;
    }
    const auto received = buffer.first(clockrecord::kSize);
    if (port.read(received) != clockrecord::kSize) {
        return steps.record;
    }
    std::ranges::copy(received, record.begin());
    port.step("the device's clock: " + clockrecord::timeText(record));
    if (!readEcho(port, buffer.bytes(), CommandCode::ClockRead)) {
        return steps.trailer;
    }
    return Step::None;
}

Step setClock(Port& port, TransferBuffer& buffer, const LocalDateTime& time) {
    const clockrecord::Bytes record = clockrecord::encode(time);
    port.step("clock set to " + clockrecord::timeText(record));
    sendMarker(port, buffer.bytes(), CommandCode::ClockSet);
    if (!readEcho(port, buffer.bytes(), CommandCode::ClockSet)) {
        return Step::ClockSetEcho;
    }
    const auto sent = buffer.first(clockrecord::kSize);
    std::ranges::copy(record, sent.begin());
    port.write(sent);
    if (!readEcho(port, buffer.bytes(), CommandCode::ClockSet)) {
        return Step::ClockSetTrailer;
    }
    return Step::None;
}

std::string_view stepReason(Step step) {
    switch (step) {
    case Step::None:
        break;
    case Step::Probe:
        return "no answer to the probe";
    case Step::ClockReadEcho:
        return "no echo to the clock read";
    case Step::ClockRecord:
        return "a short clock record";
    case Step::ClockReadTrailer:
        return "no trailer after the clock record";
    case Step::ClockSetEcho:
        return "no echo to the clock set";
    case Step::ClockSetTrailer:
        return "the clock did not take the new time";
    case Step::VerifyEcho:
        return "no echo when the clock was read back";
    case Step::VerifyRecord:
        return "a short clock record when the clock was read back";
    case Step::VerifyTrailer:
        return "no trailer when the clock was read back";
    }
    return {};
}

HandshakeResult failure(Port& port, Step step) {
    port.step("not ready: " + std::string(stepReason(step)));
    return HandshakeResult{step, {}, false, std::string(stepReason(step)), {}};
}

} // namespace

HandshakeResult runHandshake(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings,
                             const LocalClock& clock, const ShortExchange& shortExchange) {
    port.setReadTimeout(timings.openRead);
    if (!probe(port, buffer, timings)) {
        return failure(port, Step::Probe);
    }
    clockrecord::Bytes terminal{};
    if (const Step step = readClock(port, buffer, kClockRead, terminal); step != Step::None) {
        return failure(port, step);
    }
    // The time written and the time compared must be one reading, or a minute turning over
    // between the set and the read-back would look like a clock fault.
    const LocalDateTime written = clock();
    const auto failureAfterRead = [&port, &terminal](Step step) {
        HandshakeResult result = failure(port, step);
        result.deviceClock = clockrecord::isoText(terminal);
        return result;
    };
    // Once its marker is out, the device takes the next bytes as its clock: the record goes
    // whole, its echo is read, and only then may a stop act.
    const bool shielded = !shortExchange.begin || shortExchange.begin();
    const Step set = shielded ? setClock(port, buffer, written) : Step::ClockSetEcho;
    if (shielded && shortExchange.end) {
        shortExchange.end();
    }
    if (set != Step::None) {
        return failureAfterRead(set);
    }
    clockrecord::Bytes readBack{};
    if (const Step step = readClock(port, buffer, kVerify, readBack); step != Step::None) {
        return failureAfterRead(step);
    }
    const bool synchronized = clockrecord::matches(readBack, written);
    port.step(synchronized ? "the clock keeps the time set"
                           : "the clock did not keep the time set");
    std::string message =
        clockrecord::terminalTimeLine(terminal) + clockrecord::windowsTimeLine(readBack) +
        std::string(synchronized ? messages::kTimeSynchronized : messages::kClockWarning);
    return HandshakeResult{
        Step::None, std::move(message), synchronized, {}, clockrecord::isoText(terminal)};
}

void releaseDevice(Port& port, TransferBuffer& buffer) {
    port.step("release");
    sendMarker(port, buffer.bytes(), CommandCode::Release, kReleaseLength);
}

std::string connectedCaption(const std::string& portName, std::int32_t speedIndex) {
    return portName + ": " +
           std::to_string(static_cast<unsigned>(baudRate(speedIndex).value_or(0)));
}

} // namespace krn
