#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace krn::bench {

/// One timed run: its wall time and the CPU time that this process (or its children, for a
/// program that a run starts) spent meanwhile.
struct Sample {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

/// What a measured operation reports: true when it succeeded.
using Operation = std::function<bool()>;
/// Puts things right after a failed run (drain the line, restart a device).
using Recovery = std::function<void()>;

/// The runs of one measurement and how many had to be repeated.
struct Measurement {
    std::string name;
    std::size_t wireBytes = 0; // bytes on the line in either direction, one after the other
    std::vector<Sample> samples;
    int repeated = 0;
    int attempts = 0;

    [[nodiscard]] double medianWall() const;
    [[nodiscard]] double minWall() const;
    [[nodiscard]] double maxWall() const;
    [[nodiscard]] double medianCpu() const;

    /// Takes in the runs of another measurement of the same operation.
    void add(const Measurement& more);
};

/// Runs `operation` until `runs` runs succeeded, repeating a failed run (a paused process misses
/// a 50 ms byte time-out) after `recover`, at most `runs` extra times.
[[nodiscard]] Measurement measure(std::string name, std::size_t wireBytes, int runs,
                                  const Operation& operation, const Recovery& recover,
                                  bool childrenCpu = false);

} // namespace krn::bench
