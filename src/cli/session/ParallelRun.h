#pragma once

#include "session/RunDeviceSession.h"
#include "session/LineWatch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krn::cli {

/// The job that one port runs; given the port, so that a job can name its files after it.
using JobForPort = std::function<DeviceJob(const std::string& port)>;

/// Runs a device session on every port at once, one thread each, and waits for all of them.
/// Success only when every port succeeded; otherwise the gravest outcome (a file error before
/// a device failure). SIGINT, SIGTERM or an output that cannot be written stop every session
/// cleanly, and the run ends with that interruption's code. In Style::Objects, each port's
/// result is one JSON object on standard output as its session ends.
/// `watch` watches every port's line.
[[nodiscard]] ExitCode runOnAllPorts(const std::vector<std::string>& ports, std::int32_t speedIndex,
                                     const JobForPort& jobFor,
                                     const ProtocolTimings& timings = {},
                                     PortOutput::Style style = PortOutput::Style::Lines,
                                     const LineWatch& watch = {});

} // namespace krn::cli
