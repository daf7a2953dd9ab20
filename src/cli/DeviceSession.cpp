/*
 * Runs one command on one serial port from start to end. It opens the port, performs the handshake
 * and prints its lines, purges, runs the job with a transfer buffer of its own, and sends the
 * release. The port is closed when its owning pointer goes out of scope.
 */
#include "DeviceSession.h"

#include "protocol/ConnectionSequence.h"
#include "serial/SerialPort.h"
#include "util/Messages.h"

#include <memory>

namespace krn::cli {
namespace {

std::string openFailureText(const OpenFailure& failure) {
    std::string text(failure.message());
    if (!failure.reason.empty()) {
        text += " (" + failure.reason + ")";
    }
    return text;
}

} // namespace

ExitCode runDeviceSession(std::int32_t speedIndex, const DeviceJob& job, PortOutput& out) {
    OpenFailure failure;
    const std::unique_ptr<SerialPort> port = SerialPort::open(out.port(), speedIndex, failure);
    if (!port) {
        // The message carries the system's reason in parentheses when one is given.
        out.error(openFailureText(failure));
        return ExitCode::Failure;
    }
    // Each session its own buffer, so that ports worked at once never share one.
    TransferBuffer buffer;
    const HandshakeResult handshake =
        runHandshake(*port, buffer, ProtocolTimings{}, &LocalDateTime::now);
    if (!handshake.ready()) {
        out.error(messages::kDeviceNotReady);
        return ExitCode::Failure;
    }
    out.lines(handshake.message);
    // The purge clears what the handshake left on the line before the job starts its exchange.
    port->purge();
    const ExitCode result = job(*port, buffer, out);
    // The release follows the job whatever the job returns, and the job's code is still what the
    // session returns.
    releaseDevice(*port, buffer);
    return result;
}

} // namespace krn::cli
