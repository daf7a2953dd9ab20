#pragma once

#include <string>
#include <vector>

namespace krn::bench {

/// One run of a station on some devices at once, and what the machine did meanwhile.
struct FleetSample {
    double wallSeconds = 0;
    double stationCpuSeconds = 0;
    double peakRssMiB = 0;
    int peakThreads = 0;
    int peakDescriptors = 0;
    double emulatorCpuSeconds = 0; // every emulator in use together
    double otherCpuSeconds = 0;    // every other program on the machine
    double loadAverage = 0;        // one-minute, the mean of the run's start and end
    int failedDevices = 0;         // devices whose command did not succeed
};

/// The runs of one station, operation and number of devices.
struct FleetRow {
    std::string station;
    std::string operation;
    int devices = 0;
    double wireSeconds = 0;
    std::vector<FleetSample> samples;
};

/// Prints the rows of one operation as a Markdown table: medians of the runs, peaks of the
/// peaks; each row against the same station's row of one device.
void printFleetTable(const std::vector<FleetRow>& rows, const std::string& operation);

} // namespace krn::bench
