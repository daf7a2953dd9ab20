// Measures the device operations against emulated devices paced at a real line rate: each
// transfer against the wire time of the bytes it moves, the host's CPU time, the image read and
// dump again with a trace of the line written as they go, provisioning one device against
// several at once with krn570ctl, how soon a watching station starts on a port that appears, and
// how soon a stop ends a write that a slow line holds up.

#include "ChildProcess.h"
#include "Measurement.h"
#include "RateOption.h"
#include "RunProcess.h"
#include "SimProcess.h"
#include "StopLatency.h"
#include "TemporaryDirectory.h"
#include "WireBytes.h"
#include "protocol/ConnectionSequence.h"
#include "protocol/ImageTransfer.h"
#include "protocol/MemoryDump.h"
#include "serial/ObservedPort.h"
#include "serial/SerialPort.h"
#include "serial/SpeedTable.h"
#include "settings/SettingsFile.h"
#include "trace/LineTrace.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace krn::bench {
namespace {

struct Options {
    int runs = 5;
    std::int32_t rate = 115200;
    std::vector<int> devices{8, 32};
    int appearances = 10;
    bool stopOnly = false;
};

const std::string kCtl = KRN_BUILD_DIR "/src/cli/krn570ctl";

double wireSeconds(std::size_t bytes, std::int32_t rate) {
    return static_cast<double>(bytes) * 10.0 / rate;
}

// After a failed run the device may still be sending: let it finish, then drop what came.
Recovery drain(Port& port) {
    return [&port] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        port.purge();
    };
}

std::unique_ptr<SerialPort> openPort(const test::SimProcess& sim, const Options& options) {
    OpenFailure failure;
    auto port = SerialPort::open(sim.portPath(), *speedIndexOf(options.rate), failure);
    if (!port) {
        throw std::runtime_error("cannot open " + sim.portPath() + ": " + failure.reason);
    }
    return port;
}

// A device line watched one way: not at all, by a folded trace, or by a trace in full. Each
// has an emulated device of its own, so that the ways can take turns.
struct WatchedLine {
    WatchedLine(const Options& options, const test::TemporaryDirectory& dir, int way)
        : sim({"--baud", std::to_string(options.rate)}) {
        port = openPort(sim, options);
        if (way == 0) {
            return;
        }
        name = way == 1 ? ", traced" : ", full trace";
        std::string error;
        auto sink =
            TraceSink::open((dir / ("bench" + std::to_string(way) + ".trace")).string(), error);
        if (!sink) {
            throw std::runtime_error("cannot open the trace " + error);
        }
        trace = std::make_shared<LineTrace>(
            std::move(sink), LineTrace::Options{"krn570bench", "host", "", way == 2});
        port = std::make_unique<ObservedPort>(std::move(port),
                                              std::vector<std::shared_ptr<LineObserver>>{trace});
    }

    test::SimProcess sim;
    std::string name;
    std::shared_ptr<LineTrace> trace;
    std::unique_ptr<Port> port;
    TransferBuffer buffer;
};

// The image read and the dump, each without a trace, with a folded one and with a full one.
// The three take turns run by run, so that a machine whose load changes meanwhile weighs on
// each alike.
std::vector<Measurement> measureBlocks(const Options& options,
                                       const test::TemporaryDirectory& dir) {
    std::vector<std::unique_ptr<WatchedLine>> lines;
    for (int way = 0; way < 3; ++way) {
        lines.push_back(std::make_unique<WatchedLine>(options, dir, way));
    }
    const ProtocolTimings timings;
    std::vector<Measurement> reads;
    std::vector<Measurement> dumps;
    for (const auto& line : lines) {
        reads.push_back({"image read" + line->name, kReadBytes, {}, 0, 0});
        dumps.push_back({"dump" + line->name, kDumpBytes, {}, 0, 0});
    }
    for (int run = 0; run < options.runs; ++run) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            WatchedLine& line = *lines[i];
            reads[i].add(measure(
                reads[i].name, kReadBytes, 1,
                [&] { return readImage(*line.port, line.buffer, timings).ok; }, drain(*line.port)));
        }
    }
    for (int run = 0; run < options.runs; ++run) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            WatchedLine& line = *lines[i];
            dumps[i].add(measure(
                dumps[i].name, kDumpBytes, 1,
                [&] {
                    const bool ok = dumpMemory(*line.port, line.buffer, timings,
                                               dir / "KRN570.dmp") == DumpResult::Ok;
                    line.port->purge();
                    return ok;
                },
                drain(*line.port)));
        }
    }
    for (const auto& line : lines) {
        releaseDevice(*line->port, line->buffer);
        if (line->trace && !line->trace->error().empty()) {
            throw std::runtime_error("the trace was not written whole: " + line->trace->error());
        }
    }
    std::ranges::move(dumps, std::back_inserter(reads));
    return reads;
}

std::vector<Measurement> measureTransfers(const Options& options) {
    test::SimProcess sim({"--baud", std::to_string(options.rate)});
    const auto port = openPort(sim, options);
    TransferBuffer buffer;
    const ProtocolTimings timings;
    std::vector<Measurement> results;
    results.push_back(measure(
        "connection", kHandshakeBytes, options.runs,
        [&] { return runHandshake(*port, buffer, timings, &LocalDateTime::now).ready(); },
        drain(*port)));
    port->purge();
    results.push_back(measure(
        "image write", kWriteBytes, options.runs,
        [&] { return writeImage(*port, buffer, timings, ConfigFields::defaults()); },
        drain(*port)));
    releaseDevice(*port, buffer);
    return results;
}

// A values file of one row a device, each its own SIM PIN, as a depot gives it.
std::filesystem::path valuesFile(const test::TemporaryDirectory& directory, int rows) {
    const auto path = directory / "pins.csv";
    std::ofstream out(path);
    out << "SimPin\n";
    for (int row = 0; row < rows; ++row) {
        out << 1000 + row << "\n";
    }
    return path;
}

Measurement measureProvisioning(const Options& options, int devices,
                                const test::TemporaryDirectory& directory,
                                std::vector<std::unique_ptr<test::SimProcess>>& sims) {
    // Connection, image write, read back and compare, release, and a line of the log each.
    std::vector<std::string> arguments{"provision", (directory / "rack.krn").string(),
                                       "--values",  valuesFile(directory, devices).string(),
                                       "--log",     (directory / "log.csv").string(),
                                       "--speed",   std::to_string(options.rate)};
    for (int i = 0; i < devices; ++i) {
        arguments.insert(arguments.end(),
                         {"--port", sims[static_cast<std::size_t>(i)]->portPath()});
    }
    const std::string name =
        "provisioning " + std::to_string(devices) + (devices == 1 ? " device" : " devices");
    // A ledger of its own for every run: the rows that one run spent are not free again.
    int ledgers = 0;
    return measure(
        name, kHandshakeBytes + kWriteBytes + kReadBytes + kReleaseBytes, options.runs,
        [&] {
            std::vector<std::string> args = arguments;
            args.insert(args.end(),
                        {"--ledger", (directory / (std::to_string(devices) + "-" +
                                                   std::to_string(++ledgers) + ".ledger"))
                                         .string()});
            const test::ProcessResult result = test::runProcess(kCtl, args);
            if (result.exitCode != 0) {
                std::fprintf(stderr, "%s, repeated after:\n%s", name.c_str(), result.err.c_str());
            }
            return result.exitCode == 0;
        },
        [] { std::this_thread::sleep_for(std::chrono::seconds(1)); }, true);
}

// A station watching a directory; a device's name appears there (as a USB adapter's node does
// in /dev) and the time until the station has connected to it is taken, the connection's own
// wire time included.
std::vector<double> measureAppearance(const Options& options,
                                      const test::TemporaryDirectory& directory) {
    const auto watched = directory / "watched";
    std::filesystem::create_directories(watched);
    test::SimProcess sim({"--baud", std::to_string(options.rate)});
    test::ChildProcess station(
        kCtl, {"provision", (directory / "rack.krn").string(), "--watch-dir", watched.string(),
               "--log", (directory / "watch-log.csv").string(), "--speed",
               std::to_string(options.rate), "--count", std::to_string(options.appearances)});
    if (!station.readLine(std::chrono::seconds(10))) {
        throw std::runtime_error("the watching station did not start");
    }
    std::vector<double> seconds;
    for (int i = 0; i < options.appearances; ++i) {
        const auto link = watched / ("device" + std::to_string(i));
        const auto appeared = std::chrono::steady_clock::now();
        std::filesystem::create_symlink(sim.portPath(), link);
        std::optional<std::string> line;
        while ((line = station.readLine(std::chrono::seconds(10))) &&
               line->find("Terminal time") == std::string::npos) {
        }
        if (!line) {
            throw std::runtime_error("the watching station did not connect to " + link.string());
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - appeared).count());
        while ((line = station.readLine(std::chrono::seconds(10))) &&
               line->find(": provisioned") == std::string::npos) {
        }
        std::filesystem::remove(link); // unplugged before the next one
    }
    (void)station.wait(std::chrono::seconds(10));
    return seconds;
}

// The one-minute load average now, which says how busy the machine was.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string first;
    in >> first;
    return first.empty() ? "unknown" : first;
}

void printTable(const std::vector<Measurement>& results, const Options& options) {
    std::printf("| measurement | wire bytes | wire time | measured: median (min, max) | ratio | "
                "host CPU | CPU share | repeated |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Measurement& m : results) {
        const double wire = wireSeconds(m.wireBytes, options.rate);
        const double wall = m.medianWall();
        std::printf("| %s | %zu | %.3f s | %.3f s (%.3f, %.3f) | %.3f | %.1f ms | %.1f %% | %d of "
                    "%d |\n",
                    m.name.c_str(), m.wireBytes, wire, wall, m.minWall(), m.maxWall(), wall / wire,
                    m.medianCpu() * 1e3, wall > 0 ? 100.0 * m.medianCpu() / wall : 0.0, m.repeated,
                    m.attempts);
    }
}

int run(const Options& options) {
    if (options.stopOnly) {
        printStopLatency(measureStopLatency(options.runs * 4));
        return 0;
    }
    const std::string loadAtStart = loadAverage();
    const test::TemporaryDirectory directory;
    std::vector<Measurement> results = measureTransfers(options);
    std::ranges::move(measureBlocks(options, directory), std::back_inserter(results));

    SettingsRecord record = SettingsRecord::newDocument();
    const auto settings = directory / "rack.krn";
    if (!SaveSettingsFile(settings, record).ok()) {
        throw std::runtime_error("cannot write " + settings.string());
    }
    std::vector<std::unique_ptr<test::SimProcess>> sims;
    for (int i = 0; i < std::ranges::max(options.devices); ++i) {
        sims.push_back(std::make_unique<test::SimProcess>(
            std::vector<std::string>{"--baud", std::to_string(options.rate)}));
    }
    results.push_back(measureProvisioning(options, 1, directory, sims));
    for (const int devices : options.devices) {
        results.push_back(measureProvisioning(options, devices, directory, sims));
    }

    const StopLatency stopLatency = measureStopLatency(options.runs * 4);

    std::printf("Line rate %d bit/s, 10 bits a byte; %d successful runs each; load average "
                "%s at the start, %s at the end.\n\n",
                options.rate, options.runs, loadAtStart.c_str(), loadAverage().c_str());
    printTable(results, options);
    std::printf("\n");
    printStopLatency(stopLatency);
    const double one = results[results.size() - 1 - options.devices.size()].medianWall();
    std::printf("\n");
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        const double many = results[results.size() - options.devices.size() + i].medianWall();
        std::printf("%d devices at once took %.2f times the time of one.\n", options.devices[i],
                    one > 0 ? many / one : 0.0);
    }
    std::vector<double> appearance = measureAppearance(options, directory);
    std::ranges::sort(appearance);
    std::printf("\nA watching station connected to a port %.0f ms after it appeared (median of "
                "%zu; min %.0f ms, max %.0f ms), the connection's %.0f ms wire time included.\n",
                appearance[appearance.size() / 2] * 1e3, appearance.size(),
                appearance.front() * 1e3, appearance.back() * 1e3,
                wireSeconds(kHandshakeBytes, options.rate) * 1e3);
    return 0;
}

} // namespace
} // namespace krn::bench

int main(int argc, char** argv) {
    krn::bench::Options options;
    CLI::App app{"krn570bench: device operations against emulated devices at a real line rate"};
    app.add_option("--runs", options.runs, "Successful runs per measurement")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    krn::bench::addRateOption(app, options.rate);
    app.add_option("--devices", options.devices, "Batches of devices provisioned at once")
        ->check(CLI::Range(2, 64))
        ->capture_default_str();
    app.add_option("--appearances", options.appearances,
                   "Ports that appear before a watching station")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    app.add_flag("--stop-only", options.stopOnly,
                 "Only how soon a stop ends a write that a slow line holds up");
    CLI11_PARSE(app, argc, argv);
    try {
        return krn::bench::run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "krn570bench: %s\n", error.what());
        return 1;
    }
}
