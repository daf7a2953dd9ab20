#pragma once

#include "util/ExitCode.h"
#include "session/Interruption.h"
#include "output/PortOutput.h"
#include "protocol/DeviceLink.h"
#include "protocol/ProtocolTimings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace krn::cli {

/// The work of one command on a connected device. It owns any purge that must follow its
/// exchange; the session sends the release afterwards whatever the outcome.
using DeviceJob = std::function<ExitCode(DeviceLink&, PortOutput&)>;

/// One command on one port, as the configurator runs it: open at the speed index, handshake
/// (its result lines are printed), purge, the job, release, close. Failures are printed with the
/// system's texts and the reason. An interrupted session still purges, releases and closes; a
/// line that went away is named and fails the session. The observers watch the line.
[[nodiscard]] ExitCode
runDeviceSession(std::int32_t speedIndex, const DeviceJob& job, PortOutput& out,
                 Interruption& interruption, const ProtocolTimings& timings,
                 const std::vector<std::shared_ptr<LineObserver>>& observers = {});

} // namespace krn::cli
