#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace krn::bench {

/// One run of a station program to its end: how long it took and what it cost, from the kernel's
/// account of the finished process (wait4) and from looking at it every few milliseconds while
/// it ran (threads and open descriptors, which the kernel does not keep a peak of).
struct StationRun {
    int exitCode = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0; // user and system
    double peakRssMiB = 0; // the most resident memory at any time
    int peakThreads = 0;
    int peakDescriptors = 0;
    std::string output;      // its standard output
    std::string errorOutput; // its standard error, for a run that failed

    /// Runs `program` with `args`, its output to files in `scratch`.
    static StationRun run(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& scratch);
};

} // namespace krn::bench
