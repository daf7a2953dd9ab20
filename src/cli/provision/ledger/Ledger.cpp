/*
 * Keeps the ledger of provisioning rows in a SQL database that many stations share. open() makes
 * the tables, upgrades an earlier layout, adds the station columns, and only then checks the
 * layout version; each of those steps re-checks under the database's change lock inside a
 * transaction, so stations that start together do the work once. import() checks new rows against
 * every held row before inserting them as free and recording their batch. claim(), finish() and
 * change() move one row between states, each only while the row still matches what was read, and
 * each appends an event to ledger_history. Public calls run through guarded(), which turns
 * exceptions, including entryOf()'s complaints about a hand-edited ledger, into an error text.
 */
#include "provision/ledger/Ledger.h"

#include "provision/records/ProvisionRecord.h"
#include "provision/records/SecretText.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>

namespace krn::cli {
namespace {

// The columns that a claim fills, as entries read them.
constexpr const char* kEntryColumns = "number, key, row_values, state, host, pid, port, by_id, "
                                      "claimed_at, ended_at, source, key_field, row_fields, station";

// The layout that the first ledgers were made with; later ones are reached by upgradeTables().
constexpr int kFirstLayout = 1;

// Row and history times are stored as the ISO text that ProvisionRecord::isoTime gives.
std::string now() {
    return ProvisionRecord::isoTime(std::chrono::system_clock::now());
}

// A heartbeat's time: seconds of the Unix epoch, by the clock of the station that beats.
std::int64_t epochSeconds() {
    // A heartbeat's age is the reader's clock minus this value, so a difference between the two
    // stations' clocks shifts every age.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A list is stored as a JSON array of strings, e.g. ["a","b"]; decoded() reads it back.
std::string encoded(const std::vector<std::string>& values) {
    return nlohmann::json(values).dump();
}

// Nothing when the text is not a list of texts (a hand-edited ledger).
std::optional<std::vector<std::string>> decoded(const std::string& text) {
    // With exceptions off, bad JSON parses to a discarded value, which is no array, so the result
    // is nothing instead of a throw.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_array() ||
        !std::ranges::all_of(json, [](const nlohmann::json& item) { return item.is_string(); })) {
        return std::nullopt;
    }
    return json.get<std::vector<std::string>>();
}

// The states as SQL's IN list takes them: "'claimed', 'spent'". Their names come from RowState
// alone, never typed here.
std::string sqlStates(std::span<const RowState> states) {
    // Example: {Claimed, Spent} gives "'claimed', 'spent'", taking the names that rowStateName
    // gives; the quotes go straight into the SQL.
    std::string text;
    for (const RowState state : states) {
        text += (text.empty() ? "'" : ", '") + std::string(rowStateName(state)) + "'";
    }
    return text;
}

// "... WHERE state IN (...)" for the states that `change` leaves.
std::string leaving(RowChange change) {
    // The leading space lets callers write "WHERE" + leaving(...) and "AND" + leaving(...).
    return " state IN (" + sqlStates(rowChangeFrom(change)) + ")";
}

// A number that a hand-edited ledger may have spoiled: nothing when it is not one.
std::optional<std::int64_t> number(const std::string& text) {
    // The end check refuses "12x", the empty check refuses "", and a sign as in "-3" is taken.
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// One transaction: rolled back unless committed, also when an exception leaves it.
class Transaction {
public:
    // The transaction begins as the object is made, so scope alone bounds it.
    explicit Transaction(SqlDatabase& database)
        : m_database(database) {
        m_database.begin();
    }
    ~Transaction() {
        // Only an SqlError from the rollback is swallowed; anything else would still leave the
        // destructor.
        if (!m_committed) {
            try {
                m_database.rollback();
            } catch (const SqlError&) {
                // The database is gone; it dropped the transaction with the connection.
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // The flag is set before the commit, so a commit that throws is not followed by a rollback
    // from the destructor.
    void commit() {
        m_committed = true;
        m_database.commit();
    }

private:
    SqlDatabase& m_database;
    bool m_committed = false;
};

// Runs `work`, turning a failure of the database, or anything else that would leave the
// ledger's caller (a device's thread) by an exception, into `error`.
template <typename Work>
bool guarded(std::string& error, Work&& work) {
    // Any std::exception ends as a false return with its text. A work that returns false itself
    // sets its own error text.
    try {
        return work();
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// A value in a message: masked when its column holds secrets.
std::string shownKey(const std::string& keyField, const std::string& key) {
    // A key field whose name is no known field shows the key unmasked.
    const auto field = fieldByName(keyField);
    return field ? SecretText::shown(*field, key, false) : key;
}

// "... WHERE" clause that keeps the rows of `batch` ($N), or nothing when it is empty; the
// parameter is added to `parameters` only when used.
std::string inBatch(const std::string& batch, std::vector<std::string>& parameters,
                    const std::string& joiner) {
    // The placeholder number follows the parameters already present. Example: claim() passes 7
    // parameters, so the batch becomes $8; anyFree() passes none, so it becomes $1.
    if (batch.empty()) {
        return {};
    }
    parameters.push_back(batch);
    return joiner + " key IN (SELECT key FROM ledger_batch_keys WHERE batch = $" +
           std::to_string(parameters.size()) + ")";
}

// A row that the ledger holds, as an import compares new rows with it.
struct HeldRow {
    std::map<std::string, std::string> values; // by field
    std::string keyField;
    std::string source;
};

// The fields and values of a row, by field.
std::map<std::string, std::string> byField(const std::vector<std::string>& fields,
                                           const std::vector<std::string>& values) {
    // Pairs go up to the shorter list. If a field name repeats, emplace keeps its first value.
    std::map<std::string, std::string> map;
    for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i) {
        map.emplace(fields[i], values[i]);
    }
    return map;
}

} // namespace

Ledger::Ledger(std::unique_ptr<SqlDatabase> database)
    : m_database(std::move(database)) {}

// Reads a row in kEntryColumns order: 0 is number, 1 key, 2 row_values, 3 state, 4 to 7 the
// claimant, 8 and 9 the times, 10 source, 11 key_field, 12 row_fields and 13 station. Anything
// unreadable throws SqlError.
LedgerEntry Ledger::entryOf(const std::vector<std::string>& row) const {
    LedgerEntry entry;
    const auto bad = [&](const std::string& what) {
        return SqlError(name() + ": row " + row.at(0) + " (key " + row.at(1) + "): " + what +
                        " (the ledger was edited by hand?)");
    };
    const auto stored = [&](const std::string& column, const std::string& text) {
        // An empty number or pid is read as 0, not as a spoiled one.
        const auto value = number(text.empty() ? "0" : text);
        if (!value) {
            throw bad(column + " '" + text + "' is not a number");
        }
        return *value;
    };
    entry.number = stored("number", row.at(0));
    entry.key = row.at(1);
    const auto values = decoded(row.at(2));
    const auto fields = decoded(row.at(12));
    if (!values) {
        throw bad("its values are not a list of texts");
    }
    if (!fields) {
        throw bad("its fields are not a list of texts");
    }
    entry.values = *values;
    entry.fields = *fields;
    entry.keyField = row.at(11);
    const auto state = rowStateByName(row.at(3));
    if (!state) {
        throw bad("its state '" + row.at(3) + "' is none of " + rowStateNames());
    }
    entry.state = *state;
    // Only what ledger_rows holds goes in; the machine, the start and the heartbeat age come later
    // from addStationsSeen().
    entry.claimant = {row.at(4), stored("pid", row.at(5)), row.at(6), row.at(7), row.at(13)};
    entry.claimedAt = row.at(8);
    entry.endedAt = row.at(9);
    entry.source = row.at(10);
    return entry;
}

// Any SqlError, such as a missing ledger_meta, counts as no ledger.
bool Ledger::hasTables() {
    try {
        return !m_database->run("SELECT value FROM ledger_meta WHERE name = 'schema'").empty();
    } catch (const SqlError&) {
        return false; // no such table yet
    }
}

std::unique_ptr<Ledger> Ledger::open(std::unique_ptr<SqlDatabase> database, std::string& error,
                                     bool create) {
    std::unique_ptr<Ledger> ledger(new Ledger(std::move(database)));
    const bool ok = guarded(error, [&] {
        // Without create, a database that holds no ledger is refused before anything is written to
        // it.
        if (!create && !ledger->hasTables()) {
            error = ledger->name() + ": holds no ledger (no run has imported rows into it yet)";
            return false;
        }
        // Making, upgrading and adding stations run in this order. A layout newer than
        // kSchemaVersion passes through them untouched and is refused by the check below.
        ledger->makeTables();
        ledger->upgradeTables();
        ledger->addStations();
        const SqlRows version =
            ledger->m_database->run("SELECT value FROM ledger_meta WHERE name = 'schema'");
        // The version is compared as text with kSchemaVersion.
        if (version.empty() || version[0][0] != std::to_string(kSchemaVersion)) {
            error = ledger->name() + ": its tables are of layout " +
                    (version.empty() ? "(none)" : version[0][0]) + "; this krn570ctl knows " +
                    std::to_string(kSchemaVersion) + " (made by a newer krn570ctl?)";
            return false;
        }
        return true;
    });
    return ok ? std::move(ledger) : nullptr;
}

void Ledger::makeTables() {
    SqlDatabase& db = *m_database;
    // Every station opens the ledger; once the tables are there it need not wait for the lock
    // that making them takes. Stations that start together wait for that lock in turn, and the
    // IF NOT EXISTS lets the later ones find what the first made.
    if (hasTables()) {
        return;
    }
    Transaction transaction(db);
    db.lockForChanges();
    const std::string counted = db.countedKeyType();
    db.run("CREATE TABLE IF NOT EXISTS ledger_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
    // The auto-numbered key type comes from the database, since backends spell it differently;
    // number orders rows for claims.
    db.run("CREATE TABLE IF NOT EXISTS ledger_rows (number " + counted +
           " PRIMARY KEY, key TEXT NOT NULL UNIQUE, row_values TEXT NOT NULL, "
           "source TEXT NOT NULL, state TEXT NOT NULL, host TEXT NOT NULL DEFAULT '', "
           "pid BIGINT NOT NULL DEFAULT 0, port TEXT NOT NULL DEFAULT '', "
           "by_id TEXT NOT NULL DEFAULT '', claimed_at TEXT NOT NULL DEFAULT '', "
           "ended_at TEXT NOT NULL DEFAULT '')");
    db.run("CREATE INDEX IF NOT EXISTS ledger_rows_by_state ON ledger_rows (state, number)");
    db.run("CREATE TABLE IF NOT EXISTS ledger_history (id " + counted +
           " PRIMARY KEY, key TEXT NOT NULL, at TEXT NOT NULL, event TEXT NOT NULL, "
           "host TEXT NOT NULL, pid BIGINT NOT NULL, port TEXT NOT NULL, by_id TEXT NOT NULL, "
           "detail TEXT NOT NULL)");
    // A new ledger starts at kFirstLayout, and upgradeTables() then brings it up; an existing
    // schema row is left as it is.
    if (db.run("SELECT value FROM ledger_meta WHERE name = 'schema'").empty()) {
        db.run("INSERT INTO ledger_meta (name, value) VALUES ('schema', $1)",
               {std::to_string(kFirstLayout)});
    }
    transaction.commit();
}

void Ledger::upgradeTables() {
    SqlDatabase& db = *m_database;
    // A missing or non-numeric schema value reads as layout 0.
    const auto layout = [&] {
        const SqlRows rows = db.run("SELECT value FROM ledger_meta WHERE name = 'schema'");
        return rows.empty() ? 0 : number(rows[0][0]).value_or(0);
    };
    // Checked once without the lock for speed, then read again under it, so a station that waited
    // finds the upgrade done.
    if (layout() >= kSchemaVersion) {
        return; // a later layout is refused by open()
    }
    // Stations that open an earlier ledger together: one upgrades it, the others then find it
    // done.
    Transaction transaction(db);
    db.lockForChanges();
    std::int64_t at = layout();
    // Layout 1 gains the batch tables and columns and becomes 2. The schema row is rewritten with
    // whatever layout was reached.
    if (at == 1) {
        addBatches();
        at = 2;
    }
    db.run("UPDATE ledger_meta SET value = $1 WHERE name = 'schema'", {std::to_string(at)});
    transaction.commit();
}

void Ledger::addBatches() {
    SqlDatabase& db = *m_database;
    // Runs inside upgradeTables()' transaction and lock, so a failure leaves layout 1 whole.
    db.run("ALTER TABLE ledger_rows ADD COLUMN key_field TEXT NOT NULL DEFAULT ''");
    db.run("ALTER TABLE ledger_rows ADD COLUMN row_fields TEXT NOT NULL DEFAULT '[]'");
    // The rows of layout 1 all had the ledger's one set of fields and key column.
    db.run("UPDATE ledger_rows SET "
           "key_field = COALESCE((SELECT value FROM ledger_meta WHERE name = 'key'), ''), "
           "row_fields = COALESCE((SELECT value FROM ledger_meta WHERE name = 'fields'), '[]')");
    db.run("CREATE TABLE ledger_batches (id TEXT PRIMARY KEY, key_field TEXT NOT NULL, "
           "fields TEXT NOT NULL, source TEXT NOT NULL, size BIGINT NOT NULL, at TEXT NOT NULL)");
    db.run("CREATE TABLE ledger_batch_keys (batch TEXT NOT NULL, key TEXT NOT NULL, "
           "PRIMARY KEY (batch, key))");
    db.run("CREATE INDEX ledger_batch_keys_by_key ON ledger_batch_keys (key, batch)");
}

// The stations' part of the layout, added to a ledger of an earlier krn570ctl, which goes on
// reading and writing it (the new columns have defaults): each claim and event names the run
// of its station, and each station run that claimed rows has a row of its own with its
// heartbeat.
void Ledger::addStations() {
    SqlDatabase& db = *m_database;
    // Checked before the lock and again under it. The early return below leaves the transaction
    // uncommitted, so it rolls back, releasing the lock and changing nothing.
    const auto marked = [&] {
        return !db.run("SELECT value FROM ledger_meta WHERE name = 'stations'").empty();
    };
    if (marked()) {
        return;
    }
    Transaction transaction(db);
    db.lockForChanges();
    if (marked()) {
        return; // another station added them meanwhile
    }
    db.run("ALTER TABLE ledger_rows ADD COLUMN station TEXT NOT NULL DEFAULT ''");
    db.run("ALTER TABLE ledger_history ADD COLUMN station TEXT NOT NULL DEFAULT ''");
    db.run("CREATE TABLE IF NOT EXISTS ledger_stations (station TEXT PRIMARY KEY, "
           "machine TEXT NOT NULL, host TEXT NOT NULL, pid BIGINT NOT NULL, "
           "started TEXT NOT NULL, heartbeat BIGINT NOT NULL)");
    db.run("INSERT INTO ledger_meta (name, value) VALUES ('stations', '1')");
    transaction.commit();
}

void Ledger::record(const std::string& key, const std::string& event, const Claimant& by,
                    const std::string& detail) {
    // The history keeps who did what and when, also after a row forgets its claim.
    m_database->run(
        "INSERT INTO ledger_history (key, at, event, host, pid, port, by_id, detail, station) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
        {key, now(), event, by.host, std::to_string(by.pid), by.port, by.byId, detail, by.station});
}

void Ledger::beat(const Claimant& station) {
    // An upsert: a station's first beat writes its machine, host, pid and start, and later beats
    // change only the heartbeat.
    m_database->run("INSERT INTO ledger_stations (station, machine, host, pid, started, heartbeat) "
                    "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (station) DO UPDATE SET "
                    "heartbeat = excluded.heartbeat",
                    {station.station, station.machine, station.host, std::to_string(station.pid),
                     station.started, std::to_string(epochSeconds())});
}

bool Ledger::heartbeat(const Claimant& station, std::string& error) {
    return guarded(error, [&] {
        beat(station);
        return true;
    });
}

// Station facts are joined in memory. An entry with no station, or one unknown to ledger_stations,
// keeps no heartbeat age, so livenessOf() decides it by the host's processes or calls it unknown.
// Example: a beat at 1000 read at 1090 gives an age of 90.
void Ledger::addStationsSeen(std::vector<LedgerEntry>& entries) {
    std::map<std::string, std::vector<std::string>> stations;
    for (auto& row :
         m_database->run("SELECT station, machine, started, heartbeat FROM ledger_stations")) {
        stations.emplace(row[0], std::move(row));
    }
    for (LedgerEntry& entry : entries) {
        const auto found = stations.find(entry.claimant.station);
        if (entry.claimant.station.empty() || found == stations.end()) {
            continue;
        }
        entry.claimant.machine = found->second[1];
        entry.claimant.started = found->second[2];
        if (const auto beat = number(found->second[3])) {
            entry.heartbeatAge = epochSeconds() - *beat;
        }
    }
}

// False when the batch id is known already. A re-import of the same keys adds no batch, and
// import() then skips the left-out report.
bool Ledger::recordBatch(const KeyedRows& rows) {
    SqlDatabase& db = *m_database;
    const std::string batch = rows.batch();
    if (!db.run("SELECT 1 FROM ledger_batches WHERE id = $1", {batch}).empty()) {
        return false;
    }
    db.run("INSERT INTO ledger_batches (id, key_field, fields, source, size, at) "
           "VALUES ($1, $2, $3, $4, $5, $6)",
           {batch, rows.keyField(), encoded(rows.fieldNames()), rows.source(),
            std::to_string(rows.rows().size()), now()});
    for (const KeyedRow& row : rows.rows()) {
        db.run("INSERT INTO ledger_batch_keys (batch, key) VALUES ($1, $2)", {batch, row.key});
    }
    return true;
}

// Lists claimable rows whose keys came in some earlier batch that shares at least one key with
// this one, but that this batch lacks. Example: an earlier file held A, B and C, and this one
// holds A and B; C is listed while it is still claimable. Keys are masked as in messages.
std::vector<std::string> Ledger::freeLeftOut(const std::string& batch) {
    std::vector<std::string> keys;
    for (const auto& row : m_database->run(
             "SELECT key, key_field FROM ledger_rows WHERE" + leaving(RowChange::Claim) +
                 " AND key IN (SELECT earlier.key FROM ledger_batch_keys earlier WHERE "
                 "earlier.batch IN (SELECT shared.batch FROM ledger_batch_keys shared JOIN "
                 "ledger_batch_keys this ON this.key = shared.key WHERE this.batch = $1 AND "
                 "shared.batch <> $1)) "
                 "AND key NOT IN (SELECT key FROM ledger_batch_keys WHERE batch = $1) "
                 "ORDER BY number",
             {batch})) {
        keys.push_back(shownKey(row[1], row[0]));
    }
    return keys;
}

bool Ledger::import(const KeyedRows& rows, const Claimant& who, Imported& imported,
                    std::string& error) {
    // Reset first, so a failed import leaves no counts from an earlier call.
    imported = {};
    return guarded(error, [&] {
        SqlDatabase& db = *m_database;
        Transaction transaction(db);
        // The lock spans the whole import, so two imports at once each see the other's rows.
        db.lockForChanges();
        std::map<std::string, HeldRow> held;
        // Each held key as meant, and each held value of a field: the key that holds it.
        std::map<std::string, std::string> heldMeant;
        std::map<std::string, std::map<std::string, std::string>> keyOfValue;
        const auto hold = [&](const std::string& key, HeldRow row) {
            heldMeant.emplace(KeyedRows::meant(key), key);
            for (const auto& [field, value] : row.values) {
                if (const std::string trimmed = KeyedRows::trimmedValue(value); !trimmed.empty()) {
                    keyOfValue[field].emplace(trimmed, key);
                }
            }
            held.emplace(key, std::move(row));
        };
        // Every held row is loaded; unreadable lists count as empty, which makes their values hold
        // no field.
        for (const auto& row :
             db.run("SELECT key, row_values, row_fields, key_field, source FROM ledger_rows")) {
            hold(row[0], {byField(decoded(row[2]).value_or(std::vector<std::string>{}),
                                  decoded(row[1]).value_or(std::vector<std::string>{})),
                          row[3], row[4]});
        }
        const std::string& keyField = rows.keyField();
        for (const KeyedRow& row : rows.rows()) {
            const std::string where = rows.source() + ": line " + std::to_string(row.line);
            const auto values = byField(rows.fieldNames(), row.values);
            const std::string named = keyField + " " + shownKey(keyField, row.key);
            const auto heldRow = [&](const std::string& key) {
                const HeldRow& other = held.at(key);
                return "the row of " + other.keyField + " " + shownKey(other.keyField, key) + " (" +
                       other.source + ")";
            };
            // The same key with equal values, compared by field and so whatever the column order,
            // is a re-import and is skipped; any other value is refused.
            if (const auto found = held.find(row.key); found != held.end()) {
                if (found->second.values != values) {
                    error = where + ": " + name() + " holds the row of " + named +
                            (found->second.keyField == keyField ? "" : " under another key") +
                            " with other values; a row that went out cannot change";
                    return false;
                }
                continue;
            }
            // A different key that means the same key once leading zeros are dropped is refused,
            // so no row goes out twice under two spellings.
            if (const auto found = heldMeant.find(KeyedRows::meant(row.key));
                found != heldMeant.end()) {
                error = where + ": " + named + " is " + heldRow(found->second) + " in " + name() +
                        " but for leading zeros (re-saved by a spreadsheet?); give the key as "
                        "it went out";
                return false;
            }
            for (std::size_t c = 0; c < rows.fieldNames().size(); ++c) {
                const std::string& field = rows.fieldNames()[c];
                const std::string value = KeyedRows::trimmedValue(row.values[c]);
                // The per-device columns and the key column are checked. Example: a held row keyed
                // by one column has the value X in a field, and a new file keyed by that field
                // gives X as its key; the two collide.
                if (value.empty() || (!rows.perDevice(c) && field != keyField)) {
                    continue;
                }
                const auto& owners = keyOfValue[field];
                if (const auto owner = owners.find(value); owner != owners.end()) {
                    error = where + ": the " + field + " of " + named + " is that of " +
                            heldRow(owner->second) + ", which " + name() +
                            " holds; a value for one device goes out once, whatever the key (a "
                            "column whose values may repeat: --shared " +
                            field + ")";
                    return false;
                }
            }
            // A new row starts free. Its source is the file and line, and its fields and key
            // column are stored with it.
            db.run("INSERT INTO ledger_rows (key, row_values, source, state, key_field, "
                   "row_fields) VALUES ($1, $2, $3, $4, $5, $6)",
                   {row.key, encoded(row.values), where, std::string(rowStateName(RowState::Free)),
                    keyField, encoded(rows.fieldNames())});
            record(row.key, "imported", who, where);
            // Held at once, so later rows of the same file are checked against it as well.
            hold(row.key, {values, keyField, where});
            ++imported.added;
        }
        // The batch name is set even when no row was added.
        imported.batch = rows.batch();
        if (recordBatch(rows)) {
            imported.freeNotInFile = freeLeftOut(imported.batch);
        }
        transaction.commit();
        return true;
    });
}

bool Ledger::claim(const Claimant& who, std::optional<LedgerEntry>& claimed, std::string& error,
                   const std::string& batch) {
    claimed.reset();
    return guarded(error, [&] {
        SqlDatabase& db = *m_database;
        Transaction transaction(db);
        // These are $1 to $7; a batch filter becomes $8.
        std::vector<std::string> parameters{who.host, std::to_string(who.pid),
                                            who.port, who.byId,
                                            now(),    std::string(rowStateName(RowState::Claimed)),
                                            who.station};
        const std::string ofBatch = inBatch(batch, parameters, " AND");
        // One statement picks the lowest-numbered claimable row and claims it, using the
        // database's claimLocking clause. The outer WHERE repeats the state check, so a row that
        // another station claimed meanwhile is not taken again. No row returned means nothing is
        // free; that is still success, with claimed left empty.
        const SqlRows rows = db.run(
            "UPDATE ledger_rows SET state = $6, host = $1, pid = $2, port = $3, "
            "by_id = $4, claimed_at = $5, station = $7, ended_at = '' WHERE" +
                leaving(RowChange::Claim) + " AND number = (SELECT number FROM ledger_rows WHERE" +
                leaving(RowChange::Claim) + ofBatch + " ORDER BY number LIMIT 1 " +
                db.claimLocking() + ") RETURNING " + kEntryColumns,
            parameters);
        if (!rows.empty()) {
            claimed = entryOf(rows[0]);
            // The caller's Claimant replaces what the row held, keeping its machine and start,
            // which ledger_rows does not store.
            claimed->claimant = who;
            record(claimed->key, std::string(rowChangeName(RowChange::Claim)), who, "");
            // Beating with the claim gives the station its row in ledger_stations, so that others
            // can judge its liveness.
            if (!who.station.empty()) {
                beat(who);
            }
        }
        transaction.commit();
        return true;
    });
}

Ledger::Finished Ledger::finish(const LedgerEntry& claimed, RowState end,
                                const std::string& detail, std::string& error) {
    // Refused before the database is touched: a finish may end only in the states that
    // RowChange::Finish allows.
    if (!rowChangeEndsIn(RowChange::Finish, end)) {
        error = name() + ": a device's end makes no row " + std::string(rowStateName(end));
        return Finished::Refused;
    }
    // This stays Unreached when an exception ends the work before the outcome was known.
    Finished finished = Finished::Unreached;
    (void)guarded(error, [&] {
        SqlDatabase& db = *m_database;
        Transaction transaction(db);
        const std::vector<std::string> parameters{
            claimed.key,       claimed.claimant.station,       std::to_string(claimed.claimant.pid),
            claimed.claimedAt, std::string(rowStateName(end)), now()};
        // The station, pid and claim time must all still match. A row that was released and
        // claimed again, even by this station, does not match, so a stale finish changes nothing.
        const std::string ours = " WHERE key = $1 AND" + leaving(RowChange::Finish) +
                                 " AND station = $2 AND pid = $3 AND claimed_at = $4 RETURNING number";
        // A row that comes free forgets its claim; its history keeps it.
        const SqlRows changed =
            end == RowState::Free
                ? db.run("UPDATE ledger_rows SET state = $5, ended_at = $6, host = '', pid = 0, "
                         "port = '', by_id = '', claimed_at = '', station = ''" +
                             ours,
                         parameters)
                : db.run("UPDATE ledger_rows SET state = $5, ended_at = $6" + ours, parameters);
        // When nothing changed, the history is consulted. A last event that is this end, from this
        // station and pid, means an earlier try committed but its answer was lost.
        if (changed.empty()) {
            // Told once already, by a try whose answer was lost (the connection broke after the
            // commit): the history's last word on the row is this station's end.
            const SqlRows last = db.run("SELECT event, station, pid FROM ledger_history WHERE "
                                        "key = $1 ORDER BY id DESC LIMIT 1",
                                        {claimed.key});
            // Finish events are recorded under the end state's name, which is what this compares.
            if (!last.empty() && last[0][0] == rowStateName(end) &&
                last[0][1] == claimed.claimant.station &&
                last[0][2] == std::to_string(claimed.claimant.pid)) {
                finished = Finished::Recorded;
                return true;
            }
            error = name() + ": row " + std::to_string(claimed.number) +
                    " is no longer claimed by this station (released meanwhile?)";
            finished = Finished::Refused;
            return false;
        }
        record(claimed.key, std::string(rowStateName(end)), claimed.claimant, detail);
        transaction.commit();
        finished = Finished::Recorded;
        return true;
    });
    return finished;
}

bool Ledger::change(const std::string& key, const OperatorChange& change, const Claimant& who,
                    std::string& error) {
    const std::string verb(rowChangeName(change.change));
    if (!rowChangeEndsIn(change.change, change.to)) {
        error = name() + ": a row is never " + verb + " as " + std::string(rowStateName(change.to));
        return false;
    }
    return guarded(error, [&] {
        SqlDatabase& db = *m_database;
        Transaction transaction(db);
        const SqlRows rows = db.run(
            std::string("SELECT ") + kEntryColumns + " FROM ledger_rows WHERE key = $1", {key});
        if (rows.empty()) {
            error = name() + ": holds no row of that key";
            return false;
        }
        // The stations' heartbeats are needed for the liveness check below.
        std::vector<LedgerEntry> found{entryOf(rows[0])};
        addStationsSeen(found);
        const LedgerEntry& row = found[0];
        if (!rowChangeLeaves(change.change, row.state)) {
            std::string states;
            for (const RowState state : rowChangeFrom(change.change)) {
                states += (states.empty() ? "" : " or ") + std::string(rowStateName(state));
            }
            error = name() + ": that row is " + std::string(rowStateName(row.state)) + "; only a " +
                    states + " row can be " + verb;
            return false;
        }
        // A close says what it closed the row as; the other changes end in one state each.
        std::string detail =
            change.change == RowChange::Close
                ? "as " + std::string(rowStateName(change.to)) + ": " + change.reason
                : change.reason;
        // Only a claimed row is judged. An alive claimant refuses the change unless it is forced,
        // and a forced change notes this in the detail; a gone or unknown claimant lets it go on.
        if (row.state == RowState::Claimed) {
            const std::string claimant = row.claimant.host + " pid " +
                                         std::to_string(row.claimant.pid) + " on " +
                                         row.claimant.port;
            const ClaimantLiveness liveness = livenessOf(row.claimant, row.heartbeatAge);
            if (liveness.life == ClaimantLife::Alive) {
                if (!change.force) {
                    error = name() + ": that row is claimed by " + claimant +
                            ", a station that may be alive (" + liveness.why +
                            ") and writing its device; stop it first, or --force if you know "
                            "it is not";
                    return false;
                }
                detail += " (forced past " + claimant + ", alive: " + liveness.why + ")";
            }
        }
        // A row that comes free or leaves the stock forgets its claim; its history keeps it.
        const bool forgets = change.to == RowState::Free || change.to == RowState::Retired;
        // The row changes only if its state, claimant and claim time are still those read above;
        // $7 is the state that was read.
        const SqlRows changed = db.run(
            std::string("UPDATE ledger_rows SET state = $5, ended_at = $6") +
                (forgets ? ", host = '', pid = 0, port = '', by_id = '', claimed_at = '', "
                           "station = ''"
                         : "") +
                " WHERE key = $1 AND" + leaving(change.change) +
                " AND state = $7 AND host = $2 AND pid = $3 AND claimed_at = $4 AND station = $8 "
                "RETURNING number",
            {key, row.claimant.host, std::to_string(row.claimant.pid), row.claimedAt,
             std::string(rowStateName(change.to)), now(), std::string(rowStateName(row.state)),
             row.claimant.station});
        if (changed.empty()) {
            error = name() + ": that row changed meanwhile (a station finished or claimed it); "
                             "look again";
            return false;
        }
        record(key, verb, who, detail);
        transaction.commit();
        return true;
    });
}

bool Ledger::entries(std::optional<RowState> state, std::vector<LedgerEntry>& entries,
                     std::string& error) {
    entries.clear();
    return guarded(error, [&] {
        const std::string select = std::string("SELECT ") + kEntryColumns + " FROM ledger_rows";
        // Rows are ordered by number, which is also the order that claim() takes them in.
        const SqlRows rows = state ? m_database->run(select + " WHERE state = $1 ORDER BY number",
                                                     {std::string(rowStateName(*state))})
                                   : m_database->run(select + " ORDER BY number");
        for (const auto& row : rows) {
            entries.push_back(entryOf(row));
        }
        addStationsSeen(entries);
        return true;
    });
}

// With a batch given, a key outside it yields no row, not an error.
bool Ledger::row(const std::string& key, const std::string& batch,
                 std::optional<LedgerEntry>& row, std::string& error) {
    row.reset();
    return guarded(error, [&] {
        std::vector<std::string> parameters{key};
        const SqlRows rows =
            m_database->run(std::string("SELECT ") + kEntryColumns +
                                " FROM ledger_rows WHERE key = $1" +
                                inBatch(batch, parameters, " AND"),
                            parameters);
        if (!rows.empty()) {
            row = entryOf(rows[0]);
        }
        return true;
    });
}

// free tells whether a claim could find a row now, within the batch when one is given.
bool Ledger::anyFree(bool& free, std::string& error, const std::string& batch) {
    return guarded(error, [&] {
        std::vector<std::string> parameters;
        const std::string ofBatch = inBatch(batch, parameters, " AND");
        free = !m_database
                    ->run("SELECT 1 FROM ledger_rows WHERE" + leaving(RowChange::Claim) + ofBatch +
                              " LIMIT 1",
                          parameters)
                    .empty();
        return true;
    });
}

bool Ledger::counts(std::map<RowState, std::size_t>& counts, std::string& error,
                    const std::string& batch) {
    counts.clear();
    // Every state starts at zero, so a state that holds no rows still shows in the counts.
    for (const RowState state : kRowStates) {
        counts[state] = 0;
    }
    return guarded(error, [&] {
        std::vector<std::string> parameters;
        const std::string ofBatch = inBatch(batch, parameters, " WHERE");
        for (const auto& row : m_database->run("SELECT state, COUNT(*) FROM ledger_rows" + ofBatch +
                                                   " GROUP BY state",
                                               parameters)) {
            const auto state = rowStateByName(row[0]);
            if (!state) {
                throw SqlError(name() + ": " + row[1] + " rows are in the state '" + row[0] +
                               "', none of " + rowStateNames() + " (edited by hand?)");
            }
            // A count that is not a number is taken as 0.
            counts[*state] = static_cast<std::size_t>(number(row[1]).value_or(0));
        }
        return true;
    });
}

bool Ledger::history(std::vector<LedgerEvent>& events, std::string& error) {
    events.clear();
    return guarded(error, [&] {
        for (const auto& row : m_database->run("SELECT key, at, event, host, pid, port, by_id, "
                                               "detail, station FROM ledger_history ORDER BY id")) {
            // A history event's claimant has no machine or start; ledger_history holds neither.
            events.push_back({row[0], row[1], row[2],
                              Claimant{row[3], number(row[4]).value_or(0), row[5], row[6], row[8]},
                              row[7]});
        }
        return true;
    });
}

} // namespace krn::cli
