#pragma once

#include <sys/types.h>

namespace krn::bench {

/// The CPU time that a running process has used so far, in seconds, from the scheduler's own
/// account (/proc/PID/schedstat, nanoseconds); 0 when the process is gone.
[[nodiscard]] double processCpuSeconds(pid_t pid);

/// The CPU time that the whole machine has spent busy so far (every core, /proc/stat), in
/// seconds: what other programs used is this less what the bench's own processes used.
[[nodiscard]] double machineBusySeconds();

/// The one-minute load average.
[[nodiscard]] double loadAverage();

/// What a running process holds now: its threads and its open descriptors.
struct ProcessHoldings {
    int threads = 0;
    int descriptors = 0;
};
[[nodiscard]] ProcessHoldings processHoldings(pid_t pid);

} // namespace krn::bench
