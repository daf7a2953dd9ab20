#pragma once

#include "ExitCode.h"
#include "PortOutput.h"
#include "protocol/TransferBuffer.h"
#include "serial/Port.h"

#include <cstdint>
#include <functional>

namespace krn::cli {

/// The work of one command on a connected device. It owns any purge that must follow its
/// exchange; the session sends the release afterwards whatever the outcome.
using DeviceJob = std::function<ExitCode(Port&, TransferBuffer&, PortOutput&)>;

/// One command on one port, as the configurator runs it: open at the speed index, handshake
/// (its result lines are printed), purge, the job, release, close. Failures are printed with the
/// system's texts; the transfer buffer is this session's own.
[[nodiscard]] ExitCode runDeviceSession(std::int32_t speedIndex, const DeviceJob& job,
                                        PortOutput& out);

} // namespace krn::cli
