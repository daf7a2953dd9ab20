/*
 * Turns a fleet bench's measured runs into one Markdown table for one operation, with a row for
 * each station and device count. Each column comes from small reducers over a row's samples:
 * medians for times and rates, peaks for memory, threads and descriptors, and a sum for failures.
 * A row of several devices is set against the same station's one-device row, which is found by a
 * linear search, to show what each added device costs. Without such a row those columns stay empty
 * and the ratio prints as 0.
 */
#include "FleetTable.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace krn::bench {

namespace {

// Sorts the field's values and takes the middle one, or the mean of the two middle ones for an
// even count: 3, 1, 2, 4 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. A row with no samples
// gives 0.
double median(const FleetRow& row, const std::function<double(const FleetSample&)>& field) {
    std::vector<double> values;
    std::ranges::transform(row.samples, std::back_inserter(values), field);
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double peak(const FleetRow& row, const std::function<double(const FleetSample&)>& field) {
    // Starting from 0, an empty row gives 0.
    double most = 0;
    for (const FleetSample& sample : row.samples) {
        most = std::max(most, field(sample));
    }
    return most;
}

double least(const FleetRow& row, const std::function<double(const FleetSample&)>& field) {
    // Seeded from the first sample rather than 0, so that a minimum above 0 survives the loop; an
    // empty row gives 0.
    double fewest = row.samples.empty() ? 0 : field(row.samples.front());
    for (const FleetSample& sample : row.samples) {
        fewest = std::min(fewest, field(sample));
    }
    return fewest;
}

int failedDevices(const FleetRow& row) {
    int failed = 0;
    for (const FleetSample& sample : row.samples) {
        failed += sample.failedDevices;
    }
    return failed;
}

// Returns the first row with one device, the same station and the same operation, or null when
// there is none.
const FleetRow* oneDevice(const std::vector<FleetRow>& rows, const FleetRow& like) {
    const auto found = std::ranges::find_if(rows, [&](const FleetRow& row) {
        return row.devices == 1 && row.station == like.station && row.operation == like.operation;
    });
    return found == rows.end() ? nullptr : &*found;
}

// CPU time a device, and its share of one core over the operation's wire time: the time that a
// device keeps its station busy on any machine, where the wall time depends on the load.
std::string perDevice(double cpuSeconds, int devices, double wireSeconds) {
    char text[64];
    const double each = cpuSeconds / devices;
    // For example, 0.35 s of CPU over 7 devices with 2 s of wire time is 0.05 s each, printed as
    // "50.0 ms (2.50 %)".
    std::snprintf(text, sizeof text, "%.1f ms (%.2f %%)", each * 1e3, 100.0 * each / wireSeconds);
    return text;
}

} // namespace

void printFleetTable(const std::vector<FleetRow>& rows, const std::string& operation) {
    std::printf("| station | devices | wall: median (min, max) | to wire | to one device | "
                "station CPU a device | beyond one | peak RSS | beyond one, a device | threads | "
                "descriptors | emulators' CPU a device | others' CPU | load | devices failed |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const FleetRow& row : rows) {
        if (row.operation != operation || row.samples.empty()) {
            continue;
        }
        const double wall = median(row, &FleetSample::wallSeconds);
        const double cpu = median(row, &FleetSample::stationCpuSeconds);
        const double rss = peak(row, &FleetSample::peakRssMiB);
        // A one-device row has nothing to compare against, and it serves as its own base for the
        // wall ratio below.
        const FleetRow* one = row.devices > 1 ? oneDevice(rows, row) : nullptr;
        std::string cpuBeyond;
        std::string rssBeyond;
        if (one) {
            const double extra = cpu - median(*one, &FleetSample::stationCpuSeconds);
            cpuBeyond = perDevice(extra, row.devices - 1, row.wireSeconds);
            // Extra peak memory for each added device, in KiB: 120 MiB at 8 devices against 64 MiB
            // at one gives 1024 × 56 / 7 = 8192 KiB.
            rssBeyond =
                std::to_string(static_cast<int>(
                    1024 * (rss - peak(*one, &FleetSample::peakRssMiB)) / (row.devices - 1))) +
                " KiB";
        }
        const FleetRow* base = row.devices > 1 ? one : &row;
        const double oneWall = base ? median(*base, &FleetSample::wallSeconds) : 0;
        // The ratio is taken within each sample before the median, so it reads as the number of
        // cores that other programs kept busy.
        const double others =
            median(row, [](const FleetSample& s) { return s.otherCpuSeconds / s.wallSeconds; });
        // The last column sets failures against every attempt: samples times devices, so 3 samples
        // of 8 devices give "n of 24".
        std::printf(
            "| %s | %d | %.3f s (%.3f, %.3f) | %.3f | %.2f | %s | %s | %.1f MiB | %s | %.0f | %.0f "
            "| %s | %.2f cores | %.1f | %d of %zu |\n",
            row.station.c_str(), row.devices, wall, least(row, &FleetSample::wallSeconds),
            peak(row, &FleetSample::wallSeconds), wall / row.wireSeconds,
            oneWall > 0 ? wall / oneWall : 0, perDevice(cpu, row.devices, row.wireSeconds).c_str(),
            cpuBeyond.c_str(), rss, rssBeyond.c_str(),
            peak(row, [](const FleetSample& s) { return s.peakThreads; }),
            peak(row, [](const FleetSample& s) { return s.peakDescriptors; }),
            perDevice(median(row, &FleetSample::emulatorCpuSeconds), row.devices, row.wireSeconds)
                .c_str(),
            others, median(row, &FleetSample::loadAverage), failedDevices(row),
            row.samples.size() * static_cast<std::size_t>(row.devices));
    }
}

} // namespace krn::bench
