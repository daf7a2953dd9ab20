/*
 * Builds the `ledger` command and its verbs (status, list, release, retire, close, import, export)
 * on top of Ledger. addLedgerCommand registers each verb with CLI11 and binds every option to one
 * shared LedgerArguments; each verb's callback runs the matching function and stores its ExitCode
 * in `result`. Every verb opens the ledger through LedgerLocation, with tables made only by
 * import. It then reads or changes rows and writes lines, JSON objects or CSV to standard output,
 * and its errors to standard error. Values pass through SecretText, so secrets stay masked unless
 * --show-secrets is given.
 */
#include "provision/ledger/LedgerCommand.h"

#include "output/SessionRecord.h"
#include "provision/ledger/KeyedRows.h"
#include "provision/ledger/LedgerLocation.h"
#include "provision/records/CsvWriter.h"
#include "provision/records/SecretText.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace krn::cli {
namespace {

// What the verbs are told; CLI11 binds the options to these members.
struct LedgerArguments {
    // --ledger: a SQLite file or a PostgreSQL URI; LedgerLocation decides what an empty one means.
    std::string ledger;
    // --values: limits status and list to that file's keys, and is also handed to
    // LedgerLocation::open.
    std::string values;
    bool json = false;
    bool showSecrets = false;
    // --state of list, checked against rowStateByName before the ledger is opened.
    std::string state;
    // The positional KEYs of release, retire and close; each is changed on its own.
    std::vector<std::string> keys;
    std::string reason;
    // The positional CSV of import, as opposed to `values`, which only selects rows.
    std::string file;
    // --key column name; when empty, no Field is passed and KeyedRows::of picks the key column
    // itself.
    std::string key;
    std::vector<std::string> shared;
    bool force = false;
    // --as of close: a state name, accepted only if a Close change may end in it.
    std::string closeAs;
};

// How many keys a message names before it counts the rest.
constexpr std::size_t kKeysNamed = 3;

// The keyed rows of a values file, with the fields that the options name; nothing, said on
// standard error, when an option or the file is refused.
std::optional<KeyedRows> keyedRows(const std::string& file, const std::string& keyName,
                                   const std::vector<std::string>& sharedNames, ExitCode& code) {
    // The assignment inside the condition leaves `key` empty for an empty name, so only a named
    // but unknown field is refused.
    std::optional<Field> key;
    if (!keyName.empty() && !(key = fieldByName(keyName))) {
        std::cerr << "--key: unknown field '" << keyName << "'\n";
        code = ExitCode::Usage;
        return std::nullopt;
    }
    // Every --shared name must be a known field; the first unknown one stops the whole import with
    // a usage error.
    std::vector<Field> shared;
    for (const std::string& name : sharedNames) {
        const auto field = fieldByName(name);
        if (!field) {
            std::cerr << "--shared: unknown field '" << name << "'\n";
            code = ExitCode::Usage;
            return std::nullopt;
        }
        shared.push_back(*field);
    }
    std::string error;
    const auto values = ValuesFile::read(file, error);
    // KeyedRows::of runs only when the file was read, so either failure leaves its reason in
    // `error` and ends in FileError.
    auto rows = values ? KeyedRows::of(*values, file, key, error, shared) : std::nullopt;
    if (!rows) {
        std::cerr << error << '\n';
        code = ExitCode::FileError;
        return std::nullopt;
    }
    // `values` is non-null here because `rows` exists; the reading note is shown only once the
    // file was accepted.
    if (const std::string note = values->readingNote(file); !note.empty()) {
        std::cerr << note << '\n';
    }
    return rows;
}

// `create` is true only for import, so the other verbs never make tables in a ledger that lacks
// them. The error is printed here, so callers only map a null result to FileError.
std::unique_ptr<Ledger> openLedger(const LedgerArguments& args, const std::string& values,
                                   bool create) {
    std::string error;
    auto ledger = LedgerLocation::open(args.ledger, values, create, error);
    if (!ledger) {
        std::cerr << error << '\n';
    }
    return ledger;
}

// A value of `fieldName` as records show it.
std::string shownValue(const std::string& fieldName, const std::string& value, bool showSecrets) {
    // A field name that fieldByName does not know is shown exactly as stored, unmasked.
    const auto field = fieldByName(fieldName);
    return field ? SecretText::shown(*field, value, showSecrets) : value;
}

// The values of an entry by field, as records show them.
std::vector<std::pair<std::string, std::string>> shownValues(const LedgerEntry& entry,
                                                             bool showSecrets) {
    std::vector<std::pair<std::string, std::string>> values;
    // Pairs names and values only up to the shorter list, so a row whose lists differ in length
    // never indexes past either end.
    for (std::size_t i = 0; i < entry.fields.size() && i < entry.values.size(); ++i) {
        values.emplace_back(entry.fields[i],
                            shownValue(entry.fields[i], entry.values[i], showSecrets));
    }
    return values;
}

// The key is one of the values, and shown as that value is.
std::string shownKey(const LedgerEntry& entry, bool showSecrets) {
    return shownValue(entry.keyField, entry.key, showSecrets);
}

// The rows that a verb shows: all, or with --values those of that file's batch. Nothing, said
// on standard error, when the ledger or the file cannot be read.
std::optional<std::vector<LedgerEntry>> shownRows(const LedgerArguments& args, Ledger& ledger,
                                                  std::optional<RowState> state, ExitCode& code) {
    // With --values, the file's keys select rows. Entries are filtered after they are read,
    // because Ledger::entries takes no batch.
    std::set<std::string> keys;
    if (!args.values.empty()) {
        // Shared columns do not matter for selecting keys, so none are named and a wrong --shared
        // cannot refuse the file here.
        const auto rows = keyedRows(args.values, args.key, {}, code);
        if (!rows) {
            return std::nullopt;
        }
        keys = rows->keys();
    }
    std::vector<LedgerEntry> entries;
    std::string error;
    // The state filter is applied by the ledger; the key filter is applied afterward.
    if (!ledger.entries(state, entries, error)) {
        std::cerr << error << '\n';
        code = ExitCode::FileError;
        return std::nullopt;
    }
    if (!args.values.empty()) {
        // A ledger row stays only if its key is among the file's keys; for example, a file with
        // keys A and B keeps rows A and B and drops all others.
        std::erase_if(entries, [&](const LedgerEntry& entry) { return !keys.contains(entry.key); });
    }
    return entries;
}

ExitCode status(const LedgerArguments& args) {
    // Opened without creating tables: status on a missing ledger fails instead of making an empty
    // one.
    const auto ledger = openLedger(args, args.values, false);
    if (!ledger) {
        return ExitCode::FileError;
    }
    ExitCode code = ExitCode::Success;
    const auto entries = shownRows(args, *ledger, std::nullopt, code);
    if (!entries) {
        return code;
    }
    // Every state starts at zero so that states with no rows are printed too. The counts come from
    // the filtered entries, so --values narrows them.
    std::map<RowState, std::size_t> counts;
    for (const RowState state : kRowStates) {
        counts[state] = 0;
    }
    for (const LedgerEntry& entry : *entries) {
        ++counts[entry.state];
    }
    // The JSON form has one field per state, in RowState order because the map is ordered by its
    // key; "values" is null when no file was given.
    if (args.json) {
        nlohmann::ordered_json object{{"ledger", jsonText(ledger->name())}};
        object["values"] = args.values.empty() ? nullptr : jsonText(args.values);
        for (const auto& [state, count] : counts) {
            object[std::string(rowStateName(state))] = count;
        }
        std::cout << object.dump() << '\n';
        return ExitCode::Success;
    }
    // The header names the file only when --values narrows the rows.
    std::cout << (args.values.empty() ? "" : "rows of " + args.values + " in ") << ledger->name()
              << '\n';
    for (const auto& [state, count] : counts) {
        std::cout << "  " << rowStateName(state) << ": " << count << '\n';
    }
    return ExitCode::Success;
}

ExitCode list(const LedgerArguments& args) {
    std::optional<RowState> state;
    // An unknown state name is a usage error, raised before any database is touched.
    if (!args.state.empty() && !(state = rowStateByName(args.state))) {
        std::cerr << "--state: '" << args.state << "' is none of " << rowStateNames() << '\n';
        return ExitCode::Usage;
    }
    const auto ledger = openLedger(args, args.values, false);
    if (!ledger) {
        return ExitCode::FileError;
    }
    ExitCode code = ExitCode::Success;
    const auto entries = shownRows(args, *ledger, state, code);
    if (!entries) {
        return code;
    }
    for (const LedgerEntry& entry : *entries) {
        const std::string key = shownKey(entry, args.showSecrets);
        const auto values = shownValues(entry, args.showSecrets);
        // A held row is any non-free state, so done, spent and retired rows also show who claimed
        // them and when.
        const bool held = entry.state != RowState::Free;
        // Liveness is computed for every row but only printed for rows still claimed.
        const ClaimantLiveness liveness = livenessOf(entry.claimant, entry.heartbeatAge);
        if (args.json) {
            nlohmann::ordered_json object{{"row", entry.number},
                                          {"key", jsonText(key)},
                                          {"state", rowStateName(entry.state)}};
            // Free rows have no claim, so their claim fields are null rather than empty strings.
            object["claimed"] = held ? nlohmann::ordered_json(entry.claimedAt) : nullptr;
            object["ended"] = entry.endedAt.empty() ? nlohmann::ordered_json(nullptr)
                                                    : nlohmann::ordered_json(entry.endedAt);
            object["host"] = held ? jsonText(entry.claimant.host) : nullptr;
            object["pid"] = held ? nlohmann::ordered_json(entry.claimant.pid) : nullptr;
            object["port"] = held ? jsonText(entry.claimant.port) : nullptr;
            object["byId"] = held && !entry.claimant.byId.empty() ? jsonText(entry.claimant.byId)
                                                                  : nlohmann::ordered_json(nullptr);
            // Only a claimed row can have a station still working on it, so liveness and its
            // reason are given only there.
            const bool claimed = entry.state == RowState::Claimed;
            object["claimant"] =
                claimed ? nlohmann::ordered_json(lifeName(liveness.life)) : nullptr;
            object["claimantWhy"] = claimed ? jsonText(liveness.why) : nullptr;
            nlohmann::ordered_json shown = nlohmann::ordered_json::object();
            for (const auto& [field, value] : values) {
                shown[field] = jsonText(value);
            }
            object["values"] = shown;
            std::cout << object.dump() << '\n';
            continue;
        }
        // For example: "row 4 (pin ***7): claimed T by H pid 123 on P (B); claimant L (W)", with
        // the key masked as its field is.
        std::string line = "row " + std::to_string(entry.number) + " (" + entry.keyField + " " +
                           key + "): " + std::string(rowStateName(entry.state));
        if (held) {
            line += " " + entry.claimedAt + " by " + entry.claimant.host + " pid " +
                    std::to_string(entry.claimant.pid) + " on " + entry.claimant.port;
            if (!entry.claimant.byId.empty()) {
                line += " (" + entry.claimant.byId + ")";
            }
        }
        if (entry.state == RowState::Claimed) {
            // Whether a station still writes its device, or the claim is stuck.
            line += std::string("; claimant ") + lifeName(liveness.life) + " (" + liveness.why + ")";
        }
        std::cout << line << '\n';
    }
    return ExitCode::Success;
}

// release, retire, close: one change a key, each said and recorded.
ExitCode changeRows(const LedgerArguments& args, Ledger::OperatorChange change,
                    const std::string& done) {
    // A reason is required for the history and is checked before the ledger is opened.
    if (args.reason.empty()) {
        std::cerr << rowChangeName(change.change) << ": --reason TEXT says why, for the history\n";
        return ExitCode::Usage;
    }
    const auto ledger = openLedger(args, args.values, false);
    if (!ledger) {
        return ExitCode::FileError;
    }
    // `change` is a copy, so each verb's template is completed here with the operator's reason and
    // --force.
    change.reason = args.reason;
    change.force = args.force;
    ExitCode result = ExitCode::Success;
    // Each key is its own Ledger::change. A refused key does not stop the later ones, but any
    // refusal makes the exit code Failure.
    for (const std::string& key : args.keys) {
        std::string error;
        if (ledger->change(key, change, Claimant::thisProcess(), error)) {
            std::cout << key << ": " << done << '\n';
        } else {
            std::cerr << key << ": not " << rowChangeName(change.change) << ": " << error << '\n';
            result = ExitCode::Failure;
        }
    }
    return result;
}

ExitCode close(const LedgerArguments& args) {
    // --as must name a state that a Close may end in, as rowChangeEndsIn judges; an unknown name
    // is refused the same way.
    const auto to = rowStateByName(args.closeAs);
    if (!to || !rowChangeEndsIn(RowChange::Close, *to)) {
        std::cerr << "close: --as takes done (the device holds its row, read back) or spent (it "
                     "may hold it)\n";
        return ExitCode::Usage;
    }
    return changeRows(args, {RowChange::Close, *to, {}, false},
                      "closed as " + std::string(rowStateName(*to)));
}

} // namespace

// Example: keys a, b, c, d, e give "a, b, c and 2 more"; three or fewer are all named; none gives
// an empty string.
std::string namedKeys(const std::vector<std::string>& keys) {
    std::string text;
    for (std::size_t i = 0; i < keys.size() && i < kKeysNamed; ++i) {
        text += (text.empty() ? "" : ", ") + keys[i];
    }
    return keys.size() > kKeysNamed
               ? text + " and " + std::to_string(keys.size() - kKeysNamed) + " more"
               : text;
}

// Ledger::import fills freeNotInFile only when the batch is new, so this warning appears once per
// batch.
void warnFreeNotInFile(const Ledger::Imported& imported, const std::string& file,
                       const std::string& ledger) {
    if (imported.freeNotInFile.empty()) {
        return;
    }
    std::cerr << "warning: " << ledger << " holds " << imported.freeNotInFile.size()
              << " free rows of an earlier file of this batch that " << file << " no longer has ("
              << namedKeys(imported.freeNotInFile)
              << "); they go out only with a file that holds them; withdrawn for good: "
                 "krn570ctl ledger retire KEY... --reason TEXT\n";
}

namespace {

ExitCode import(const LedgerArguments& args) {
    std::string error;
    ExitCode code = ExitCode::Success;
    // The file and the options are checked before the ledger is opened, so a refused file never
    // creates a ledger.
    const auto rows = keyedRows(args.file, args.key, args.shared, code);
    if (!rows) {
        return code;
    }
    // The file imported is the one an earlier ledger may lie beside.
    const auto ledger = openLedger(args, args.file, true);
    Ledger::Imported imported;
    // When the ledger cannot be opened, openLedger has already printed why; only an import error
    // is printed here.
    if (!ledger || !ledger->import(*rows, Claimant::thisProcess(), imported, error)) {
        if (ledger) {
            std::cerr << error << '\n';
        }
        return ExitCode::FileError;
    }
    // The rows already held are the file's rows minus those added; for example, 10 rows with 3
    // added print "3 rows ... 7 held already".
    const std::size_t added = imported.added;
    std::cout << added << (added == 1 ? " row" : " rows") << " of " << args.file << " added to "
              << ledger->name() << "; " << rows->rows().size() - added << " held already\n";
    warnFreeNotInFile(imported, args.file, ledger->name());
    return ExitCode::Success;
}

// Every row with its state and what happened to it, one line a row.
ExitCode exportRows(const LedgerArguments& args) {
    // Rows and history are read separately. A failure in either prints its error and yields
    // FileError before any CSV is written.
    const auto ledger = openLedger(args, args.values, false);
    std::vector<LedgerEntry> entries;
    std::vector<LedgerEvent> events;
    std::string error;
    if (!ledger || !ledger->entries(std::nullopt, entries, error) ||
        !ledger->history(events, error)) {
        if (ledger) {
            std::cerr << error << '\n';
        }
        return ExitCode::FileError;
    }
    // Batches of other columns share the ledger: a column for every field that a row has.
    std::vector<std::string> fields;
    // Builds the union of all rows' field names, in the order they are first seen, so each field
    // gets one column.
    for (const LedgerEntry& entry : entries) {
        for (const std::string& field : entry.fields) {
            if (std::ranges::find(fields, field) == fields.end()) {
                fields.push_back(field);
            }
        }
    }
    // Joins each key's events in the order the ledger returns them, separated by "; ". The port
    // and detail are omitted when empty.
    std::map<std::string, std::string> history;
    for (const LedgerEvent& event : events) {
        std::string& text = history[event.key];
        text += (text.empty() ? "" : "; ") + event.at + " " + event.event + " by " + event.by.host +
                " pid " + std::to_string(event.by.pid) +
                (event.by.port.empty() ? "" : " on " + event.by.port) +
                (event.detail.empty() ? "" : ": " + event.detail);
    }
    // The fixed columns surround the value columns, so the header width depends on which fields
    // the rows carry.
    std::vector<std::string> header{"row", "key", "state"};
    header.insert(header.end(), fields.begin(), fields.end());
    header.insert(header.end(),
                  {"host", "pid", "port", "by_id", "claimed", "ended", "source", "history"});
    std::cout << CsvWriter::line(header);
    for (const LedgerEntry& entry : entries) {
        std::vector<std::string> line{std::to_string(entry.number),
                                      shownKey(entry, args.showSecrets),
                                      std::string(rowStateName(entry.state))};
        const auto values = shownValues(entry, args.showSecrets);
        // A row whose batch lacks a field gets an empty cell, which keeps every line as wide as
        // the header.
        for (const std::string& field : fields) {
            const auto value =
                std::ranges::find(values, field, &std::pair<std::string, std::string>::first);
            line.push_back(value == values.end() ? "" : value->second);
        }
        // Host and pid are blanked for free rows; the other claim fields are written as stored,
        // and they are empty while the row is free.
        const bool held = entry.state != RowState::Free;
        line.insert(line.end(), {held ? entry.claimant.host : "",
                                 held ? std::to_string(entry.claimant.pid) : "",
                                 entry.claimant.port, entry.claimant.byId, entry.claimedAt,
                                 entry.endedAt, entry.source, history[entry.key]});
        std::cout << CsvWriter::line(line);
    }
    return ExitCode::Success;
}

void addLedgerOption(CLI::App& verb, LedgerArguments& args) {
    verb.add_option("--ledger", args.ledger,
                    "The ledger in this SQLite FILE or on a PostgreSQL server "
                    "(postgresql://HOST/DB...) instead of the one that KRN570_LEDGER names, or "
                    "else this machine's")
        ->type_name("FILE|URI");
}

// --ledger, and --values: the file whose rows are meant (`what`).
void addLocation(CLI::App& verb, LedgerArguments& args,
                 const std::string& what = "The values file whose rows are meant") {
    // Every verb except import takes --values. Import names its file positionally instead.
    addLedgerOption(verb, args);
    verb.add_option("--values", args.values,
                    what + "; refused while an earlier krn570ctl's ledger lies beside it "
                           "(FILE.ledger)")
        ->type_name("CSV");
}

// status and list: all the ledger's rows, or one batch's.
void addBatch(CLI::App& verb, LedgerArguments& args) {
    // For status and list, --values only narrows the rows shown, and --key says which column of
    // that file holds the keys.
    addLocation(verb, args, "Only the rows of this values file (its batch)");
    verb.add_option("--key", args.key,
                    "The column of --values that names each row (default: the first)")
        ->type_name("FIELD");
}

void addSecrets(CLI::App& verb, LedgerArguments& args) {
    verb.add_flag("--show-secrets", args.showSecrets,
                  "Show the SIM PIN and passwords whole instead of all but the last character");
}

} // namespace

void addLedgerCommand(CLI::App& app, ExitCode& result) {
    // The arguments live in a shared_ptr captured by every callback, so they outlive this
    // function. All verbs share one LedgerArguments because require_subcommand(1, 1) lets only one
    // of them run.
    const auto args = std::make_shared<LedgerArguments>();
    LedgerArguments& a = *args;
    CLI::App* ledger =
        app.add_subcommand("ledger", "See and mend the ledger of provisioning rows: which row "
                                     "went to which device, which are free");
    ledger->require_subcommand(1, 1);

    CLI::App* statusVerb = ledger->add_subcommand("status", "Count the rows in each state");
    addBatch(*statusVerb, a);
    statusVerb->add_flag("--json", a.json, "One JSON object instead of lines");
    statusVerb->callback([args, &result] { result = status(*args); });

    CLI::App* listVerb =
        ledger->add_subcommand("list", "Each row: its state, and who claimed it when, where");
    addBatch(*listVerb, a);
    listVerb->add_option("--state", a.state, "Only rows in STATE: " + rowStateNames())
        ->type_name("STATE");
    listVerb->add_flag("--json", a.json, "One JSON object a row instead of lines");
    addSecrets(*listVerb, a);
    listVerb->callback([args, &result] { result = list(*args); });

    // Release, retire and close all take keys, a required reason and --force; `a` is the same
    // object that `args` owns.
    const auto addKeys = [&a](CLI::App& verb) {
        addLocation(verb, a);
        verb.add_option("KEY", a.keys, "The key of a row, as the values file has it")->required();
        verb.add_option("--reason", a.reason, "Why, for the ledger's history")
            ->required()
            ->type_name("TEXT");
        verb.add_flag("--force", a.force,
                      "Even a row claimed by a process that is alive on this host (recorded)");
    };
    CLI::App* releaseVerb = ledger->add_subcommand(
        "release", "Give claimed or spent rows back on purpose (after a crash, or a device "
                   "whose values are known not to have arrived)");
    addKeys(*releaseVerb);
    releaseVerb->callback([args, &result] {
        // A release always makes the row free; the change's reason and force are filled in by
        // changeRows.
        result = changeRows(*args, {RowChange::Release, RowState::Free, {}, false}, "free again");
    });

    CLI::App* retireVerb = ledger->add_subcommand(
        "retire", "Take rows out of the stock for good (a row deleted from the values file, one "
                  "whose values are wrong): they never go out");
    addKeys(*retireVerb);
    retireVerb->callback([args, &result] {
        result = changeRows(*args, {RowChange::Retire, RowState::Retired, {}, false}, "retired");
    });

    CLI::App* closeVerb = ledger->add_subcommand(
        "close", "End stuck claims on purpose as done (the device holds its row) or spent (it "
                 "may), having read their devices");
    addKeys(*closeVerb);
    // --as takes a state name, which close checks before any row is changed.
    closeVerb->add_option("--as", a.closeAs, "done or spent")->required()->type_name("STATE");
    closeVerb->callback([args, &result] { result = close(*args); });

    CLI::App* importVerb = ledger->add_subcommand(
        "import", "Add the rows of a values file that the ledger does not hold yet");
    addLedgerOption(*importVerb, a);
    importVerb
        ->add_option("CSV", a.file,
                     "Values file (a batch); refused while an earlier krn570ctl's ledger lies "
                     "beside it (CSV.ledger)")
        ->required();
    importVerb->add_option("--key", a.key, "The column that names each row (default: the first)")
        ->type_name("FIELD");
    importVerb
        ->add_option("--shared", a.shared,
                     "A column whose values may repeat from row to row; every other column holds "
                     "values for one device, given once; repeatable")
        ->type_name("FIELD")
        ->allow_extra_args(false);
    importVerb->callback([args, &result] { result = import(*args); });

    CLI::App* exportVerb = ledger->add_subcommand(
        "export", "Every row with its state and history, as CSV on standard output");
    addLocation(*exportVerb, a);
    addSecrets(*exportVerb, a);
    exportVerb->callback([args, &result] { result = exportRows(*args); });
}

} // namespace krn::cli
