/*
 * Defines the device subcommands (connect, read, write, dump, signal, provision) and runs each
 * chosen one across every port given. Every subcommand binds its options into one shared
 * DeviceArguments. Each callback captures that object by shared_ptr, so it outlives this function,
 * and captures `result` by reference. Callbacks that work on ports go through runJob. runJob
 * refuses a port named twice, opens the line watch, runs the per-port job on all ports, then
 * reports trace errors. Commands that write a file first check, through fileJob, that every target
 * file can be written. write first checks the settings file through writeSettings.
 */
#include "device/AddDeviceCommands.h"

#include "args/OptionChecks.h"
#include "args/WatchOptions.h"
#include "device/DeviceJobs.h"
#include "files/DeviceLimits.h"
#include "output/FileReport.h"
#include "output/StandardOutput.h"
#include "ports/PortPaths.h"
#include "provision/station/ProvisionCommand.h"
#include "serial/SpeedTable.h"
#include "session/ParallelRun.h"
#include "session/PortIdentity.h"
#include "settings/SettingsFile.h"
#include "util/SaveTarget.h"
#include "util/Utf8Path.h"
#include "util/Messages.h"

#include <cstdio>
#include <functional>
#include <iostream>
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
    // The default rate is the table's default entry, so speedIndex() maps it back to
    // kDefaultSpeedIndex when --speed is not given.
    std::int32_t rate = kSpeedTable[kDefaultSpeedIndex];
    std::string file;
    bool verify = false;
    bool acceptBadChecksum = false;
    int count = 1;
    int intervalMs = 1000;
    bool json = false;
    WatchArguments watch;

    [[nodiscard]] std::int32_t speedIndex() const {
        // A rate the table does not list falls back to the default index instead of failing here.
        return speedIndexOf(rate).value_or(kDefaultSpeedIndex);
    }
    // More than one --port changes how output files are named and forbids "-" as the file.
    [[nodiscard]] bool severalPorts() const { return ports.size() > 1; }
};

// Adds the options every device command shares. The caller adds the command's own positional FILE
// or extra flags to the returned subcommand.
CLI::App* addDeviceCommand(CLI::App& app, const char* name, const char* description,
                           DeviceArguments& args) {
    CLI::App* command = app.add_subcommand(name, description);
    command
        ->add_option("--port", args.ports,
                     "Serial port of a device; repeat it to work on several devices at once")
        ->required()
        ->allow_extra_args(false)
        ->type_name("PATH");
    command->add_option("--speed", args.rate, "Line speed in bit/s")
        ->check(OptionChecks::lineSpeed())
        ->type_name("RATE")
        ->capture_default_str();
    command->add_flag("--json", args.json,
                      "Print one JSON object a port as it ends instead of result lines");
    addWatchOptions(*command, args.watch);
    return command;
}

ExitCode runJob(const DeviceArguments& args, const JobForPort& jobFor) {
    // A port named twice is a usage error, reported before any watch is opened or any port
    // touched.
    if (const auto twice = sameDeviceTwice(args.ports)) {
        std::fprintf(stderr, "%s\n", twice->c_str());
        return ExitCode::Usage;
    }
    std::string error;
    // The watch is opened for the whole port list. If it fails, nothing runs and the reason goes
    // to stderr as a file error.
    const std::optional<LineWatch> watch = LineWatch::open(args.watch, args.ports, error);
    if (!watch) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return ExitCode::FileError;
    }
    const ExitCode result =
        runOnAllPorts(args.ports, args.speedIndex(), jobFor, {},
                      args.json ? PortOutput::Style::Objects : PortOutput::Style::Lines, *watch);
    // Trace errors are told only after runOnAllPorts has returned, once every port has finished.
    watch->reportTraceErrors();
    return result;
}

// A settings file that cannot be used stops the command before any port is opened.
ExitCode writeSettings(const DeviceArguments& args) {
    SettingsRecord record;
    const FileOutcome opened = OpenSettingsFile(args.file, record);
    if (!opened.ok()) {
        FileReport::print(opened, args.file);
        return ExitCode::FileError;
    }
    // What the device would cut or drop is refused, as the window and provision refuse it: the
    // device would say it took the settings, and hold something else.
    if (const auto problem = DeviceLimits::first(record.fields)) {
        std::cerr << args.file << ": " << problem->text << " Nothing was written.\n";
        return ExitCode::FileError;
    }
    // The lambda holds `record` by reference, which stays valid because runJob returns before
    // writeSettings does. writeJob takes the fields by value, so each port's job gets its own
    // copy.
    return runJob(args, [&](const std::string&) { return writeJob(record.fields, args.verify); });
}

ExitCode fileJob(const DeviceArguments& args,
                 const std::function<DeviceJob(std::filesystem::path)>& job) {
    // Standard output can carry one port's file only. With several ports the per-port files would
    // all go to the same stream.
    if (args.file == "-" && args.severalPorts()) {
        std::fprintf(stderr, "- (standard output) takes the file of one port only\n");
        return ExitCode::Usage;
    }
    const std::filesystem::path file =
        args.severalPorts() ? std::filesystem::path(args.file) : outputPath(args.file);
    // A file that cannot be made is said before the transfer, which at a slow rate takes
    // minutes, not after it.
    for (const std::string& port : args.ports) {
        // Each target is checked with the same fileForPort call the job will later use, so the
        // check and the write name the same file.
        const std::filesystem::path target = fileForPort(file, port, args.severalPorts());
        if (const std::string why = whyNotSavable(target); !why.empty()) {
            std::cerr << pathText(target) << ": cannot be written: " << why << '\n';
            return ExitCode::FileError;
        }
    }
    return runJob(args, [&](const std::string& port) {
        return job(fileForPort(file, port, args.severalPorts()));
    });
}

} // namespace

void addDeviceCommands(CLI::App& app, ExitCode& result) {
    // Shared ownership keeps the bound option storage alive after this function returns, for as
    // long as any callback holds it.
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
    read->add_flag("--accept-bad-checksum", a.acceptBadChecksum,
                   "Save the empty settings of an image whose checksum does not match");
    read->callback([args, &result] {
        result = fileJob(*args, [&](std::filesystem::path file) {
            return readJob(std::move(file), args->acceptBadChecksum);
        });
    });

    CLI::App* write = addDeviceCommand(app, "write", "Write a settings file into devices", a);
    write->add_option("FILE", a.file, "Settings file (*.krn) to write")->required();
    write->add_flag("--verify", a.verify, "Read the settings back and compare them");
    write->callback([args, &result] { result = writeSettings(*args); });

    CLI::App* dump = addDeviceCommand(app, "dump", "Save devices' memory block to a file", a);
    // Set before the option is added, so capture_default_str shows this name in help and dump uses
    // it when FILE is omitted.
    a.file = messages::kDumpFile;
    dump->add_option("FILE", a.file, "Dump file")->capture_default_str();
    dump->callback([args, &result] { result = fileJob(*args, dumpJob); });

    CLI::App* signal = addDeviceCommand(app, "signal", "Show devices' signal quality (0 to 5)", a);
    // At least one poll; an interval of 0 polls back to back.
    signal->add_option("--count", a.count, "Number of polls")
        ->check(OptionChecks::wholeNumberFrom(1))
        ->capture_default_str();
    signal->add_option("--interval", a.intervalMs, "Milliseconds between polls")
        ->check(OptionChecks::wholeNumberFrom(0))
        ->capture_default_str();
    signal->callback([args, &result] {
        result = runJob(*args, [&](const std::string&) {
            return signalJob(args->count, std::chrono::milliseconds{args->intervalMs});
        });
    });

    CLI::App* provision = addDeviceCommand(
        app, "provision",
        "Provision devices: connect, write the base settings with each device's own values, "
        "read back and compare; log each device",
        a);
    // Only provision may run with no --port; runProvision receives the possibly empty list.
    provision->get_option("--port")->required(false);
    // provision's own options live in a separate object, captured by the callback next to the
    // shared device arguments.
    const auto provisionArgs = addProvisionOptions(*provision);
    provision->callback([args, provisionArgs, &result] {
        result =
            runProvision(*provisionArgs, args->ports, args->speedIndex(), args->json, args->watch);
    });
}

} // namespace krn::cli
