/*
 * Turns repeated runs of an operation into timing samples and sums them up. measure times each
 * attempt with the steady clock for wall time, and reads CPU time before and after: either this
 * process's own CPU clock, or the user plus system time of its children that have been waited for.
 * A successful attempt becomes a Sample; a failed one is counted as repeated and followed by the
 * recovery. The summaries copy out the samples' wall or CPU seconds and take the median, minimum
 * or maximum, giving 0 when there are none. add pools runs of one operation that were taken in
 * turns.
 */
#include "Measurement.h"

#include <algorithm>
#include <ctime>
#include <sys/resource.h>

namespace krn::bench {
namespace {

double seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}
double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
}

// RUSAGE_CHILDREN counts only children that have ended and been reaped, so a program a run starts
// counts once it has exited.
double cpuNow(bool children) {
    if (children) {
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return seconds(t);
}

// The vector is taken by value, so sorting leaves the caller's copy alone; an even count averages
// the two middle values, e.g. {1, 2, 3, 4} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<double> walls(const std::vector<Sample>& samples) {
    std::vector<double> values;
    std::ranges::transform(samples, std::back_inserter(values), &Sample::wallSeconds);
    return values;
}

} // namespace

double Measurement::medianWall() const {
    return median(walls(samples));
}

double Measurement::minWall() const {
    const auto values = walls(samples);
    return values.empty() ? 0 : std::ranges::min(values);
}

double Measurement::maxWall() const {
    const auto values = walls(samples);
    return values.empty() ? 0 : std::ranges::max(values);
}

double Measurement::medianCpu() const {
    std::vector<double> values;
    std::ranges::transform(samples, std::back_inserter(values), &Sample::cpuSeconds);
    return median(values);
}

void Measurement::add(const Measurement& more) {
    samples.insert(samples.end(), more.samples.begin(), more.samples.end());
    repeated += more.repeated;
    attempts += more.attempts;
}

Measurement measure(std::string name, std::size_t wireBytes, int runs, const Operation& operation,
                    const Recovery& recover, bool childrenCpu) {
    Measurement result{std::move(name), wireBytes, {}, 0, 0};
    // The loop ends once runs samples succeeded or once repeated goes past runs: with runs 3, a
    // fourth failure ends it, and the result may then hold fewer than runs samples.
    while (static_cast<int>(result.samples.size()) < runs && result.repeated <= runs) {
        ++result.attempts;
        const double cpuBefore = cpuNow(childrenCpu);
        const auto wallBefore = std::chrono::steady_clock::now();
        const bool ok = operation();
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
        const double cpu = cpuNow(childrenCpu) - cpuBefore;
        if (ok) {
            result.samples.push_back({wall.count(), cpu});
        } else {
            ++result.repeated;
            // Recovery runs outside the timed span, so its sleep or purge is in no sample.
            recover();
        }
    }
    return result;
}

} // namespace krn::bench
