/*
 * Defines the provision command's options and runs it. runProvision first refuses bad combinations
 * of options. It then builds a ProvisionPlan in a fixed order: base settings with --set over them,
 * a check that the log is none of the inputs, the values file with its rows imported into the
 * ledger, the audit log, the port watch, and last the line watch. Each step can stop the run with
 * an exit code before later ones open or create anything. Finally ProvisionStation takes the plan
 * and does the work.
 */
#include "provision/station/ProvisionCommand.h"

#include "args/OptionChecks.h"
#include "files/DeviceLimits.h"
#include "files/FieldText.h"
#include "output/FileReport.h"
#include "ports/PortPaths.h"
#include "provision/ledger/KeyedRows.h"
#include "provision/ledger/LedgerCommand.h"
#include "provision/ledger/LedgerLocation.h"
#include "provision/records/ProvisionRecord.h"
#include "provision/station/ProvisionStation.h"
#include "session/PortIdentity.h"
#include "util/PrivateFile.h"
#include "util/Utf8Path.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <utility>

namespace krn::cli {
namespace {

#ifdef KRN_HAVE_POSTGRES
// The help text depends on whether the build includes PostgreSQL support.
constexpr const char* kLedgerHelp =
    "Keep the ledger of rows in this SQLite FILE, or on a PostgreSQL server that several "
    "stations share (a libpq connection string, postgresql://HOST/DB; the password from "
    "~/.pgpass, PGPASSFILE or PGPASSWORD), instead of this user's own ledger";
#else
constexpr const char* kLedgerHelp =
    "Keep the ledger of rows in this SQLite FILE instead of this user's own ledger (a "
    "PostgreSQL server is not in this build)";
#endif

#ifdef _WIN32
// The watch help names the registry on Windows and device directories elsewhere.
constexpr const char* kWatchHelp =
    "Provision COM ports as they appear (told by the registry's SERIALCOMM map), until Ctrl-C";
#else
constexpr const char* kWatchHelp = "Provision serial ports as they appear (/dev/ttyUSB*, "
                                   "/dev/ttyACM*, /dev/serial/by-id), until Ctrl-C";
#endif

// Where USB serial adapters appear: their device nodes, and the names that stay with an
// adapter, which exist only once one has been plugged in.
std::vector<WatchedDirectory> defaultWatch() {
    // Device nodes whose names begin with one of kUsbSerialNames, plus every entry of the by-id
    // directory, since an empty prefix list means every entry.
    return {{kDevDirectory, {kUsbSerialNames.begin(), kUsbSerialNames.end()}},
            {byIdDirectory(), {}}};
}

// The name is the text before the first '='; with no '=', find() gives npos and the whole text is
// taken as the name.
std::optional<Field> assignedField(const std::string& assignment) {
    return fieldByName(assignment.substr(0, assignment.find('=')));
}

// The base settings with the assignments over them; every value must be one the device keeps,
// or the compare after the write would pass on what the device cut short.
ExitCode baseSettings(const ProvisionArguments& args, ConfigFields& fields) {
    const auto record = FileReport::openSettings(pathFromUtf8(args.base));
    if (!record) {
        return ExitCode::FileError;
    }
    fields = record->fields;
    for (const std::string& assignment : args.assignments) {
        // The first refused assignment stops the run as a usage error.
        if (const auto error = FieldText::assign(fields, assignment)) {
            std::cerr << *error << '\n';
            return ExitCode::Usage;
        }
    }
    // The merged settings are checked as a whole. The blame goes to --set when some assignment
    // names the problem field, and to the base file otherwise. For example, an over-long value in
    // the base file, with --set changing only other fields, is reported under the base path with
    // FileError.
    const auto problem = DeviceLimits::first(fields);
    if (!problem) {
        return ExitCode::Success;
    }
    const bool assigned = std::ranges::any_of(
        args.assignments, [&](const std::string& a) { return assignedField(a) == problem->field; });
    std::cerr << (assigned ? "--set" : args.base) << ": " << problem->text << '\n';
    return assigned ? ExitCode::Usage : ExitCode::FileError;
}

// True when both name one file (the same path, or links to one), which need not exist yet.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    // equivalent() fails when either file is missing, so the fallback compares absolute paths,
    // with links resolved as far as the path exists. Errors are ignored in both steps.
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) {
        return true;
    }
    const auto resolved = [&](const std::filesystem::path& path) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    };
    return resolved(a) == resolved(b);
}

// The log is only ever appended to: naming a file that the run reads would spoil that file.
ExitCode logApart(const ProvisionArguments& args) {
    // The ledger is compared only with --values, because only then is a ledger opened. Empty paths
    // are skipped.
    const std::pair<std::string, std::string> inputs[] = {
        {args.base, "the base settings"},
        {args.values, "--values"},
        {args.values.empty() ? "" : LedgerLocation::chosen(args.ledger), "the ledger"},
    };
    for (const auto& [path, what] : inputs) {
        if (!path.empty() && sameFile(pathFromUtf8(args.log), pathFromUtf8(path))) {
            std::cerr << "--log " << args.log << " is the file of " << what
                      << "; give the log a file of its own\n";
            return ExitCode::Usage;
        }
    }
    return ExitCode::Success;
}

// A log that gets whole secrets and that other users can read (made so by an older krn570ctl, or
// by hand) is made the user's alone, and the operator told.
void keepPrivate(const std::filesystem::path& log) {
    std::error_code error;
    // Stays silent when madePrivate() returns false. Otherwise the message tells from error
    // whether the permissions could be changed.
    if (!madePrivate(log, error)) {
        return;
    }
    std::cerr << pathText(log) << ": was readable by other users and gets whole secrets; "
              << (error ? "cannot be made private (" + error.message() + ")"
                        : std::string("made private"))
              << '\n';
}

// Every row of the file goes into the ledger before a device is touched; the rows that the
// ledger already holds must be what they were.
ExitCode ledgerRows(const ProvisionArguments& args, const ValuesFile& values, ProvisionPlan& plan) {
    std::string error;
    std::optional<Field> key;
    // With no --key, key stays empty and KeyedRows::of chooses the key column itself (the help
    // says the first).
    if (!args.key.empty() && !(key = fieldByName(args.key))) {
        std::cerr << "--key: unknown field '" << args.key << "'\n";
        return ExitCode::Usage;
    }
    std::vector<Field> shared;
    for (const std::string& name : args.shared) {
        const auto field = fieldByName(name);
        if (!field) {
            std::cerr << "--shared: unknown field '" << name << "'\n";
            return ExitCode::Usage;
        }
        shared.push_back(*field);
    }
    // Rows are keyed and checked here, before the ledger is opened.
    const auto rows = KeyedRows::of(values, args.values, key, error, shared);
    if (!rows) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    // The import records this process as claimant, and imported.batch identifies the rows of this
    // run.
    auto ledger = LedgerLocation::open(args.ledger, args.values, true, error);
    Ledger::Imported imported;
    if (!ledger || !ledger->import(*rows, Claimant::thisProcess(), imported, error)) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    warnFreeNotInFile(imported, args.values, ledger->name());
    // plan.base must already be final here, since StationRows takes a copy of it; baseSettings()
    // runs before this function.
    plan.rows = std::make_unique<StationRows>(std::move(ledger), imported.batch, rows->keyField(),
                                              args.values, plan.base);
    return ExitCode::Success;
}

ExitCode valuesFile(const ProvisionArguments& args, ProvisionPlan& plan) {
    if (args.values.empty()) {
        // Without --values, the options that only work with it are refused rather than ignored.
        const std::pair<bool, const char*> needingValues[] = {
            {!args.ledger.empty(), "--ledger"},
            {!args.key.empty(), "--key"},
            {!args.shared.empty(), "--shared"},
            {args.skipProvisioned, "--skip-provisioned"},
        };
        for (const auto& [given, option] : needingValues) {
            if (given) {
                std::cerr << option << " goes with --values\n";
                return ExitCode::Usage;
            }
        }
        return ExitCode::Success;
    }
    std::string error;
    const auto values = ValuesFile::read(pathFromUtf8(args.values), error);
    if (!values) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    if (const std::string note = values->readingNote(args.values); !note.empty()) {
        std::cerr << note << '\n';
    }
    // A field given both by --set and by a column of the file is refused. Otherwise the column
    // would silently override the --set value on every row.
    for (const std::string& assignment : args.assignments) {
        const auto field = assignedField(assignment);
        if (std::ranges::find(values->fields(), field) != values->fields().end()) {
            std::cerr << fieldName(*field) << " is given both by --set and by " << args.values
                      << "; give it in one place only.\n";
            return ExitCode::Usage;
        }
    }
    // plan.base already includes the --set values, so the warnings compare against the settings
    // each device would otherwise get.
    for (const std::string& warning : values->blanking(plan.base, args.values)) {
        std::cerr << warning << '\n';
    }
    return ledgerRows(args, *values, plan);
}

// --watch-dir implies watching. Directories given there count every entry as a port and must
// exist; the defaults may still be absent.
ExitCode watch(const ProvisionArguments& args, ProvisionPlan& plan) {
    if (!args.watch && args.watchDirectories.empty()) {
        return ExitCode::Success;
    }
    std::vector<WatchedDirectory> directories;
    for (const std::string& directory : args.watchDirectories) {
        directories.push_back({directory, {}});
    }
    const bool defaults = directories.empty();
    std::string error;
    plan.watch = PortWatch::start(defaults ? defaultWatch() : directories, defaults, error);
    if (!plan.watch) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    // Ports named on the command line are claimed, so that their device's names do not start a
    // second session.
    for (const std::string& port : plan.ports) {
        plan.watch->claim(port);
    }
    return ExitCode::Success;
}

} // namespace

// Returns the argument holder that CLI11 fills when the command line is parsed; runProvision reads
// it afterwards.
std::shared_ptr<ProvisionArguments> addProvisionOptions(CLI::App& command) {
    auto args = std::make_shared<ProvisionArguments>();
    command.add_option("BASE", args->base, "Settings file (*.krn) that every device gets")
        ->required();
    command
        .add_option("--set", args->assignments,
                    "FIELD=VALUE over the base settings for every device; repeatable")
        ->type_name("FIELD=VALUE")
        ->allow_extra_args(false);
    command
        .add_option("--values", args->values,
                    "CSV file, a header of field names and one row a device; each row goes to one "
                    "device ever, as the ledger records (this user's own, or --ledger). An empty "
                    "cell gives its field an empty value (a warning says when that blanks a "
                    "value of the base settings)")
        ->type_name("FILE");
    command
        .add_option("--key", args->key,
                    "The column of --values that names each row (default: the first)")
        ->type_name("FIELD");
    command
        .add_option("--shared", args->shared,
                    "A column of --values whose values may repeat from row to row; every other "
                    "column holds values for one device, given once; repeatable")
        ->type_name("FIELD")
        ->allow_extra_args(false);
    command.add_option("--ledger", args->ledger, kLedgerHelp)->type_name("FILE|URI");
    command.add_flag("--skip-provisioned", args->skipProvisioned,
                     "Read each device's settings first, and leave alone one that holds a row "
                     "of --values that the ledger records as done, with the other settings "
                     "that this run writes");
    command.add_flag("--watch", args->watch, kWatchHelp);
    command
        .add_option("--watch-dir", args->watchDirectories,
                    "Watch DIR for new ports instead, every entry a port; repeatable; "
                    "implies --watch")
        ->type_name("DIR")
        ->allow_extra_args(false);
    // The check refuses values below 1, so a count of 0 means that --count was not given.
    command.add_option("--count", args->count, "With --watch: end after N devices succeeded")
        ->type_name("N")
        ->check(OptionChecks::wholeNumberFrom(1));
    // capture_default_str() shows the log's default path in the help.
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
    // Two names of one device would give it two sessions at once.
    if (const auto twice = sameDeviceTwice(ports)) {
        std::cerr << *twice << '\n';
        return ExitCode::Usage;
    }
    // For example, --count 2 with three --port paths is refused, because every named port is
    // provisioned anyway.
    if (args.count > 0 && static_cast<std::size_t>(args.count) < ports.size()) {
        std::cerr << "--count " << args.count << " is fewer than the " << ports.size()
                  << " ports named, which are all provisioned\n";
        return ExitCode::Usage;
    }
    ProvisionPlan plan;
    plan.ports = ports;
    plan.count = args.count;
    plan.speedIndex = speedIndex;
    plan.json = json;
    plan.showSecrets = args.logSecrets;
    plan.skipProvisioned = args.skipProvisioned;
    // This runs first, because valuesFile() uses plan.base for its blanking warnings and for
    // StationRows.
    if (const ExitCode base = baseSettings(args, plan.base); base != ExitCode::Success) {
        return base;
    }
    // This check runs before AuditLog::open, which would create the file or append to it.
    if (const ExitCode apart = logApart(args); apart != ExitCode::Success) {
        return apart;
    }
    if (const ExitCode values = valuesFile(args, plan); values != ExitCode::Success) {
        return values;
    }
    std::string error;
    // The log is opened only once every input has been checked.
    auto log = AuditLog::open(pathFromUtf8(args.log), ProvisionRecord::csvHeader(), error);
    if (!log) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    // Only a log that gets whole secrets needs its permissions tightened.
    if (args.logSecrets) {
        keepPrivate(pathFromUtf8(args.log));
    }
    // The watch starts after plan.ports is set, so that those ports can be claimed.
    if (const ExitCode watched = watch(args, plan); watched != ExitCode::Success) {
        return watched;
    }
    // Last, so that a refused run leaves no empty traces behind.
    const std::optional<LineWatch> lines = LineWatch::open(lineArgs, ports, error, watching);
    // A failure here still leaves the audit log opened above.
    if (!lines) {
        std::cerr << error << '\n';
        return ExitCode::FileError;
    }
    // The station goes before the report: its sessions have then written all they will.
    const ExitCode result = ProvisionStation(std::move(plan), *log, *lines, timings).run();
    // Reported after run() returns, when the sessions have finished writing traces.
    lines->reportTraceErrors();
    return result;
}

} // namespace krn::cli
