#include "session/RunDeviceSession.h"

#include "util/Messages.h"

#include <memory>

namespace krn::cli {
namespace {

std::string withReason(std::string_view text, const std::string& reason) {
    std::string line(text);
    if (!reason.empty()) {
        line += " (" + reason + ")";
    }
    return line;
}

} // namespace

ExitCode runDeviceSession(std::int32_t speedIndex, const DeviceJob& job, PortOutput& out,
                          Interruption& interruption, const ProtocolTimings& timings,
                          const std::vector<std::shared_ptr<LineObserver>>& observers) {
    out.step("open");
    OpenFailure failure;
    const std::unique_ptr<DeviceLink> link =
        DeviceLink::open(out.port(), speedIndex, failure, timings, observers);
    if (!link) {
        out.error(withReason(failure.message(), failure.reason));
        return ExitCode::Failure;
    }
    const Interruption::Scope interruptible(interruption, *link);
    out.step("connection");
    const HandshakeResult handshake = link->connect();
    out.record().deviceClock = handshake.deviceClock;
    out.record().clockSynchronized = handshake.synchronized;
    ExitCode result = ExitCode::Failure;
    if (handshake.ready()) {
        out.lines(handshake.message);
        link->purge();
        result = job(*link, out);
    } else {
        out.error(withReason(messages::kDeviceNotReady, handshake.reason));
    }
    if (link->lost()) {
        out.error(link->interruption());
        return ExitCode::Failure;
    }
    // A device that was not ready is left without the release, as the configurator leaves it;
    // an interrupted one is let go properly, so that it answers the next connection at once.
    if (handshake.ready() || link->stopped()) {
        link->letGo();
    }
    if (link->stopped()) {
        out.error("interrupted: the device was released");
    }
    return result;
}

} // namespace krn::cli
