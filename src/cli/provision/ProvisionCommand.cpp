/*
 * Checks the provision command's arguments and builds a ProvisionPlan from them in stages, then
 * hands it to a ProvisionStation. Each stage returns an ExitCode, and the first that is not
 * Success ends the run: Usage for what the command line got wrong, FileError for files and
 * directories. The base settings and the --set assignments are checked against the device's
 * limits, and a values file may not name a field that --set also gives. The audit log, the port
 * watch and the line watch are then opened in that order. addProvisionOptions binds the CLI11
 * options to one shared ProvisionArguments that these stages read.
 */
#include "ProvisionCommand.h"

#include "DeviceLimits.h"
#include "FieldText.h"
#include "FileReport.h"
#include "PortIdentity.h"
#include "ProvisionRecord.h"
#include "ProvisionStation.h"

#include <algorithm>
#include <iostream>

namespace krn::cli {
namespace {

// Where USB serial adapters appear: their device nodes, and the names that stay with an
// adapter, which exist only once one has been plugged in.
std::vector<WatchedDirectory> defaultWatch() {
    // The /dev entries count only with these prefixes, while every by-id entry counts; with these
    // defaults a missing directory is skipped, since by-id exists only after the first adapter.
    return {{"/dev", {"ttyUSB", "ttyACM"}}, {"/dev/serial/by-id", {}}};
}

// The text before the first '=', or the whole text when it has none: NAME=VALUE gives the field
// called NAME.
std::optional<Field> assignedField(const std::string& assignment) {
    return fieldByName(assignment.substr(0, assignment.find('=')));
}

// The base settings with the assignments over them; every value must be one the device keeps,
// or the compare after the write would pass on what the device cut short.
ExitCode baseSettings(const ProvisionArguments& args, ConfigFields& fields) {
    const auto record = FileReport::openSettings(args.base);
    if (!record) {
        return ExitCode::FileError;
    }
    fields = record->fields;
    // The first assignment that FieldText::assign refuses ends the run, with its error printed.
    for (const std::string& assignment : args.assignments) {
        if (const auto error = FieldText::assign(fields, assignment)) {
            std::cerr << *error << '\n';
            return ExitCode::Usage;
        }
    }
    // Every field is checked in Field order, and only the first field with problems is reported,
    // with its first problem.
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        const auto problems = DeviceLimits::problems(fields, field);
        if (problems.empty()) {
            continue;
        }
        // Blame goes to --set as a usage error when any assignment names the field; otherwise it
        // goes to the base file as a file error.
        const bool assigned = std::ranges::any_of(
            args.assignments, [&](const std::string& a) { return assignedField(a) == field; });
        std::cerr << (assigned ? "--set" : args.base) << ": " << problems.front() << '\n';
        return assigned ? ExitCode::Usage : ExitCode::FileError;
    }
    return ExitCode::Success;
}

ExitCode valuesFile(const ProvisionArguments& args, ProvisionPlan& plan) {
    if (args.values.empty()) {
        return ExitCode::Success;
    }
    std::string error;
    plan.values = ValuesFile::read(args.values, error);
    if (!plan.values) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    plan.valuesName = args.values;
    for (const std::string& assignment : args.assignments) {
        const auto field = assignedField(assignment);
        // A field in both the values file's header and a --set would be set twice for each device,
        // so the run is refused.
        if (std::ranges::find(plan.values->fields(), field) != plan.values->fields().end()) {
            std::cerr << fieldName(*field) << " is given both by --set and by " << args.values
                      << "; give it in one place only.\n";
            return ExitCode::Usage;
        }
    }
    return ExitCode::Success;
}

ExitCode watch(const ProvisionArguments& args, ProvisionPlan& plan) {
    // --watch-dir alone also turns watching on.
    if (!args.watch && args.watchDirectories.empty()) {
        return ExitCode::Success;
    }
    std::vector<WatchedDirectory> directories;
    for (const std::string& directory : args.watchDirectories) {
        directories.push_back({directory, {}});
    }
    // Given directories take every entry as a port and must all exist; only the defaults may be
    // absent.
    const bool defaults = directories.empty();
    std::string error;
    plan.watch = PortWatch::start(defaults ? defaultWatch() : directories, defaults, error);
    if (!plan.watch) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    for (const std::string& port : plan.ports) {
        plan.watch->claim(port);
    }
    return ExitCode::Success;
}

} // namespace

std::shared_ptr<ProvisionArguments> addProvisionOptions(CLI::App& command) {
    // Shared because the options are bound to its members and fill them when the command line is
    // parsed, after this function has returned.
    auto args = std::make_shared<ProvisionArguments>();
    command.add_option("BASE", args->base, "Settings file (*.krn) that every device gets")
        ->required();
    // With allow_extra_args(false) each --set takes one FIELD=VALUE, so several assignments need
    // the option repeated.
    command
        .add_option("--set", args->assignments,
                    "FIELD=VALUE over the base settings for every device; repeatable")
        ->type_name("FIELD=VALUE")
        ->allow_extra_args(false);
    command
        .add_option("--values", args->values,
                    "CSV file, a header of field names and one row a device, used in order")
        ->type_name("FILE");
    command.add_flag("--watch", args->watch,
                     "Provision serial ports as they appear (/dev/ttyUSB*, /dev/ttyACM*, "
                     "/dev/serial/by-id), until Ctrl-C");
    command
        .add_option("--watch-dir", args->watchDirectories,
                    "Watch DIR for new ports instead, every entry a port; repeatable; "
                    "implies --watch")
        ->type_name("DIR")
        ->allow_extra_args(false);
    command.add_option("--count", args->count, "With --watch: end after N devices succeeded")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    // capture_default_str shows the default log path in the help.
    command.add_option("--log", args->log, "Audit log, one CSV line appended a device")
        ->type_name("FILE")
        ->capture_default_str();
    command.add_flag("--log-secrets", args->logSecrets,
                     "Log the SIM PIN and passwords whole instead of all but the last character");
    return args;
}

ExitCode runProvision(const ProvisionArguments& args, const std::vector<std::string>& ports,
                      std::int32_t speedIndex, bool json, const WatchArguments& lineArgs,
                      const ProtocolTimings& timings) {
    const bool watching = args.watch || !args.watchDirectories.empty();
    if (ports.empty() && !watching) {
        std::cerr << "provision needs --port PATH or --watch\n";
        return ExitCode::Usage;
    }
    if (args.count > 0 && !watching) {
        std::cerr << "--count goes with --watch\n";
        return ExitCode::Usage;
    }
    // Refused with the message sameDeviceTwice gives, before any file is opened.
    if (const auto twice = sameDeviceTwice(ports)) {
        std::cerr << *twice << '\n';
        return ExitCode::Usage;
    }
    ProvisionPlan plan;
    plan.ports = ports;
    plan.count = args.count;
    plan.speedIndex = speedIndex;
    plan.json = json;
    plan.showSecrets = args.logSecrets;
    if (const ExitCode base = baseSettings(args, plan.base); base != ExitCode::Success) {
        return base;
    }
    if (const ExitCode values = valuesFile(args, plan); values != ExitCode::Success) {
        return values;
    }
    std::string error;
    // Opened before the watches, so a log that cannot be written stops the run before any port is
    // watched; the header goes in only when the file is empty.
    auto log = AuditLog::open(args.log, ProvisionRecord::csvHeader(), error);
    if (!log) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    if (const ExitCode watched = watch(args, plan); watched != ExitCode::Success) {
        return watched;
    }
    // Last, so that a refused run leaves no empty traces behind.
    const std::optional<LineWatch> lines = LineWatch::open(lineArgs, ports, error, watching);
    if (!lines) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    // The station goes before the report: its sessions have then written all they will.
    const ExitCode result = ProvisionStation(std::move(plan), *log, *lines, timings).run();
    lines->reportTraceErrors();
    return result;
}

} // namespace krn::cli
