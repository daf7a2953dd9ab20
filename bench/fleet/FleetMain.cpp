// Runs one station (krn570ctl) on 1 to 128 emulated devices at once, paced at a real line rate:
// image reads, dumps and provisioning, each run against its wire time and against one device,
// with what the station costs (CPU a device, peak memory, threads, descriptors), what the
// emulators cost apart from it, and what the rest of the machine was doing meanwhile.

#include "EmulatorFleet.h"
#include "FleetTable.h"
#include "ProcessCost.h"
#include "RateOption.h"
#include "StationRun.h"
#include "TemporaryDirectory.h"
#include "WireBytes.h"
#include "serial/WireTime.h"
#include "settings/SettingsFile.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sched.h>
#include <sys/resource.h>

namespace krn::bench {
namespace {

// Bytes on the line of a whole command: the connection, the operation and the release.
const std::map<std::string, std::size_t> kOperationBytes{
    {"read", kHandshakeBytes + kReadBytes + kReleaseBytes},
    {"dump", kHandshakeBytes + kDumpBytes + kReleaseBytes},
    // the image written, then read back
    {"provision", kHandshakeBytes + kWriteBytes + kReadBytes + kReleaseBytes},
};

// succeeded counts the occurrences of exactly this text, so the station's JSON must print it with
// no spaces around the colon.
constexpr std::string_view kSucceeded = R"("result":"ok")";

// The largest entry of devices sets how many emulators are started and how many PIN rows are
// written. Each entry is run against every operation.
struct Options {
    std::vector<int> devices{1, 8, 32, 64, 128};
    std::vector<std::string> operations{"read", "dump", "provision"};
    std::vector<std::string> stations;
    std::string emulator = KRN_BUILD_DIR "/src/sim/krn570sim";
    int runs = 3;
    std::int32_t rate = 115200;
};

struct Station {
    std::string name;
    std::string program;
};

// With no --station, only this build's krn570ctl is measured. Each given station splits at its
// first '=', e.g. "old=/opt/a=b" gives name "old" and path "/opt/a=b"; one with no '=' throws.
std::vector<Station> stationsOf(const Options& options) {
    if (options.stations.empty()) {
        return {{"this build", KRN_BUILD_DIR "/src/cli/krn570ctl"}};
    }
    std::vector<Station> stations;
    for (const std::string& given : options.stations) {
        const auto equals = given.find('=');
        if (equals == std::string::npos) {
            throw std::runtime_error("a station is NAME=PATH: " + given);
        }
        stations.push_back({given.substr(0, equals), given.substr(equals + 1)});
    }
    return stations;
}

// The devices that the station's JSON objects, one a port, report as done.
int succeeded(const std::string& output) {
    // Each search starts one past the last hit, so every occurrence counts once; output with three
    // ok objects and one failed one gives 3.
    int count = 0;
    for (std::size_t at = output.find(kSucceeded); at != std::string::npos;
         at = output.find(kSucceeded, at + 1)) {
        ++count;
    }
    return count;
}

// This process's own user plus system time, which is taken out of the machine's busy time so the
// bench's own work is not put down to the rest of the machine.
double selfCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

class FleetBench {
public:
    // m_dir is built before m_fleet by declaration order. The body writes the settings file and a
    // values file with one PIN per device up to the largest batch (1000, 1001, ...), so every
    // batch finds enough rows.
    explicit FleetBench(const Options& options)
        : m_options(options)
        , m_fleet(options.emulator, std::ranges::max(options.devices), options.rate) {
        const auto base = m_dir / "base.krn";
        SettingsRecord record = SettingsRecord::newDocument();
        if (!SaveSettingsFile(base, record).ok()) {
            throw std::runtime_error("cannot write " + base.string());
        }
        std::ofstream values(m_dir / "pins.csv");
        values << "SimPin\n";
        for (int row = 0; row < std::ranges::max(options.devices); ++row) {
            values << 1000 + row << "\n";
        }
    }

    FleetSample measure(const Station& station, const std::string& operation, int devices) {
        const std::vector<std::string> args = arguments(operation, devices);
        const double loadBefore = loadAverage();
        const double busyBefore = machineBusySeconds();
        const double emulatorsBefore = m_fleet.cpuSeconds(devices);
        // Every emulator is counted, not just the ones in this run, because all of their CPU has
        // to come out of the machine's busy time.
        const double allEmulatorsBefore = m_fleet.cpuSeconds(); // idle ones poll now and then
        const double selfBefore = selfCpuSeconds();
        const StationRun run = StationRun::run(station.program, args, m_dir.path());
        const double emulators = m_fleet.cpuSeconds(devices) - emulatorsBefore;
        const double allEmulators = m_fleet.cpuSeconds() - allEmulatorsBefore;
        const double self = selfCpuSeconds() - selfBefore;
        const double busy = machineBusySeconds() - busyBefore;
        // A station that prints no ok objects at all, e.g. one that crashed, gives failed =
        // devices.
        const int failed = devices - succeeded(run.output);
        if (failed > 0) {
            // %.1000s caps the error output printed at 1000 characters.
            std::fprintf(stderr, "%s, %s: %d of %d devices failed (exit status %d):\n%.1000s\n",
                         station.name.c_str(), operation.c_str(), failed, devices, run.exitCode,
                         run.errorOutput.c_str());
        }
        // The rest of the machine is busy time minus station, emulators and self, clamped at 0
        // because separate clocks can overshoot: busy 10 s against 4 + 5 + 1.5 s gives -0.5 and so
        // 0. Load is the mean of the readings before and after.
        return {run.wallSeconds,
                run.cpuSeconds,
                run.peakRssMiB,
                run.peakThreads,
                run.peakDescriptors,
                emulators,
                std::max(0.0, busy - run.cpuSeconds - allEmulators - self),
                (loadBefore + loadAverage()) / 2,
                failed};
    }

private:
    // read and dump name an output file in m_dir; provision adds the base settings, the PIN
    // values, a fresh ledger and a log. Each run then gets --speed and one --port for each device,
    // in fleet order, so a batch of 8 uses the first 8 emulators.
    std::vector<std::string> arguments(const std::string& operation, int devices) {
        std::vector<std::string> args{operation, "--json"};
        if (operation == "read") {
            args.push_back((m_dir / "read.krn").string());
        } else if (operation == "dump") {
            args.push_back((m_dir / "memory.dmp").string());
        } else {
            // A ledger of its own for every run, so that each finds every row free.
            const auto ledger = m_dir / ("ledger" + std::to_string(++m_ledgers) + ".db");
            args.insert(args.end(),
                        {(m_dir / "base.krn").string(), "--values", (m_dir / "pins.csv").string(),
                         "--ledger", ledger.string(), "--log", (m_dir / "log.csv").string()});
        }
        args.insert(args.end(), {"--speed", std::to_string(m_options.rate)});
        for (const std::string& port : m_fleet.ports(devices)) {
            args.insert(args.end(), {"--port", port});
        }
        return args;
    }

    // Held by reference, so the Options must outlive the bench, as they do in run.
    const Options& m_options;
    test::TemporaryDirectory m_dir;
    EmulatorFleet m_fleet;
    // Counts provisioning runs to name the ledgers ledger1.db, ledger2.db and so on.
    int m_ledgers = 0;
};

// The CPUs this process may run on, which can be fewer than the machine has.
std::string cpusAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return "unknown";
    }
    return std::to_string(CPU_COUNT(&set));
}

int run(const Options& options) {
    // Stations are parsed before the fleet starts, so a malformed --station throws before any
    // emulator runs.
    const std::vector<Station> stations = stationsOf(options);
    FleetBench bench(options);
    std::vector<FleetRow> rows;
    const double loadAtStart = loadAverage();
    for (const int devices : options.devices) {
        for (const std::string& operation : options.operations) {
            // The rows of this batch and operation are appended in station order, so rows[first +
            // i] belongs to stations[i].
            const std::size_t first = rows.size();
            for (const Station& station : stations) {
                rows.push_back({station.name,
                                operation,
                                devices,
                                std::chrono::duration<double>(
                                    line::wireTime(kOperationBytes.at(operation), options.rate))
                                    .count(),
                                {}});
            }
            // The stations take turns run by run, so that a load that changes weighs on each
            // alike. A run in which devices failed is kept: under too much load that is the
            // finding.
            for (int run = 0; run < options.runs; ++run) {
                for (std::size_t i = 0; i < stations.size(); ++i) {
                    rows[first + i].samples.push_back(
                        bench.measure(stations[i], operation, devices));
                }
            }
            // Progress goes to stderr, leaving stdout to the summary and tables.
            std::fprintf(stderr, "%d devices, %s: done\n", devices, operation.c_str());
        }
    }
    std::printf("Line rate %d bit/s; %d runs each; %s CPUs; load average %.1f at the start, "
                "%.1f at the end.\n",
                options.rate, options.runs, cpusAllowed().c_str(), loadAtStart, loadAverage());
    for (const std::string& operation : options.operations) {
        std::printf("\n%s (wire time %.3f s):\n\n", operation.c_str(),
                    std::chrono::duration<double>(
                        line::wireTime(kOperationBytes.at(operation), options.rate))
                        .count());
        // One table per operation; printFleetTable picks that operation's rows out of all of them.
        printFleetTable(rows, operation);
    }
    return 0;
}

} // namespace
} // namespace krn::bench

int main(int argc, char** argv) {
    krn::bench::Options options;
    CLI::App app{"krn570fleet: a station on many emulated devices at once"};
    app.add_option("--devices", options.devices, "Numbers of devices at once")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--operations", options.operations, "What each run does")
        ->check(CLI::IsMember({"read", "dump", "provision"}))
        ->capture_default_str();
    app.add_option("--station", options.stations,
                   "NAME=PATH of a krn570ctl to measure; repeat to compare (default this build's)");
    app.add_option("--emulator", options.emulator, "The krn570sim to run the devices")
        ->capture_default_str();
    app.add_option("--runs", options.runs, "Runs per station, operation and number of devices")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    krn::bench::addRateOption(app, options.rate);
    // CLI11_PARSE returns from main itself on a parse error or on --help.
    CLI11_PARSE(app, argc, argv);
    try {
        return krn::bench::run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "krn570fleet: %s\n", error.what());
        return 1;
    }
}
