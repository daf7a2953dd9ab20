/*
 * Registers the device subcommands on a CLI11 app: connect, read, write, dump and signal. They all
 * bind their options to one shared argument set. Each callback builds a job for each port and
 * passes it to runJob, which opens the line watch, runs the job on every port through
 * runOnAllPorts and reports trace errors afterwards. The chosen command's exit code is stored in
 * the caller's `result`.
 */
#include "DeviceCommands.h"

#include "DeviceJobs.h"
#include "ParallelRun.h"
#include "PortPaths.h"
#include "WatchOptions.h"
#include "serial/SpeedTable.h"
#include "settings/SettingsFile.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krn::cli {
namespace {

// What the device commands are told on the command line. CLI11 binds the options to these
// members, so the values live as long as the commands' callbacks.
struct DeviceArguments {
    std::vector<std::string> ports;
    std::int32_t rate = kSpeedTable[kDefaultSpeedIndex];
    std::string file;
    bool verify = false;
    int count = 1;
    int intervalMs = 1000;
    WatchArguments watch;

    [[nodiscard]] std::int32_t speedIndex() const {
        // An unlisted rate falls back to the default index, although --speed only accepts members
        // of the table.
        return speedIndexOf(rate).value_or(kDefaultSpeedIndex);
    }
    [[nodiscard]] bool severalPorts() const { return ports.size() > 1; }
};

CLI::App* addDeviceCommand(CLI::App& app, const char* name, const char* description,
                           DeviceArguments& args) {
    CLI::App* command = app.add_subcommand(name, description);
    // Repeating --port adds a port, and a command with more than one port makes per-port file
    // names.
    command
        ->add_option("--port", args.ports,
                     "Serial port of a device; repeat it to work on several devices at once")
        ->required()
        ->allow_extra_args(false)
        ->type_name("PATH");
    command->add_option("--speed", args.rate, "Line speed in bit/s")
        ->check(CLI::IsMember(std::vector<std::int32_t>(kSpeedTable.begin(), kSpeedTable.end())))
        ->type_name("RATE")
        ->capture_default_str();
    addWatchOptions(*command, args.watch);
    return command;
}

// A watch that cannot be opened ends the command with FileError before any port is touched.
ExitCode runJob(const DeviceArguments& args, const JobForPort& jobFor) {
    std::string error;
    const std::optional<LineWatch> watch = LineWatch::open(args.watch, args.ports, error);
    if (!watch) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return ExitCode::FileError;
    }
    const ExitCode result = runOnAllPorts(args.ports, args.speedIndex(), jobFor, {}, *watch);
    watch->reportTraceErrors();
    return result;
}

// A settings file that cannot be used stops the command before any port is opened.
ExitCode writeSettings(const DeviceArguments& args) {
    SettingsRecord record;
    const FileOutcome opened = OpenSettingsFile(args.file, record);
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.message(args.file).c_str());
        return ExitCode::FileError;
    }
    // The record is captured by reference, which holds because runJob has returned before
    // writeSettings does.
    return runJob(args, [&](const std::string&) { return writeJob(record.fields, args.verify); });
}

ExitCode fileJob(const DeviceArguments& args, DeviceJob (*job)(std::filesystem::path)) {
    return runJob(args, [&](const std::string& port) {
        // Each port gets its own file name from fileForPort when several ports were given.
        return job(fileForPort(args.file, port, args.severalPorts()));
    });
}

} // namespace

void addDeviceCommands(CLI::App& app, ExitCode& result) {
    // Every subcommand binds to this one object through `a`. Each callback holds its own copy of
    // the shared pointer, so the values outlive this function until the callback runs.
    const auto args = std::make_shared<DeviceArguments>();
    DeviceArguments& a = *args;

    addDeviceCommand(app, "connect", "Connect to devices: check them and set their clocks", a)
        ->callback([args, &result] {
            result =
                runJob(*args, [&](const std::string&) { return connectJob(args->speedIndex()); });
        });

    CLI::App* read =
        addDeviceCommand(app, "read", "Read devices' settings into a settings file", a);
    read->add_option("FILE", a.file, "Settings file (*.krn) to save")->required();
    read->callback([args, &result] { result = fileJob(*args, readJob); });

    CLI::App* write = addDeviceCommand(app, "write", "Write a settings file into devices", a);
    write->add_option("FILE", a.file, "Settings file (*.krn) to write")->required();
    write->add_flag("--verify", a.verify, "Read the settings back and compare them");
    write->callback([args, &result] { result = writeSettings(*args); });

    CLI::App* dump = addDeviceCommand(app, "dump", "Save devices' memory block to a file", a);
    // Set before dump's option is added so that its help shows this default. Read and write
    // require FILE, and only one subcommand runs, so neither can see this value in place of a
    // given name.
    a.file = "KRN570.dmp";
    dump->add_option("FILE", a.file, "Dump file")->capture_default_str();
    dump->callback([args, &result] { result = fileJob(*args, dumpJob); });

    CLI::App* signal = addDeviceCommand(app, "signal", "Show devices' signal quality (0 to 5)", a);
    // At least one poll is required, and an interval of 0 polls back to back.
    signal->add_option("--count", a.count, "Number of polls")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    signal->add_option("--interval", a.intervalMs, "Milliseconds between polls")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    signal->callback([args, &result] {
        result = runJob(*args, [&](const std::string&) {
            return signalJob(args->count, std::chrono::milliseconds{args->intervalMs});
        });
    });
}

} // namespace krn::cli
