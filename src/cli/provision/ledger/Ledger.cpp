#include "provision/ledger/Ledger.h"

#include "provision/records/ProvisionRecord.h"
#include "provision/records/SecretText.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace krn::cli {
namespace {

// The columns that a claim fills, as entries read them.
constexpr const char* kEntryColumns =
    "number, key, row_values, state, host, pid, port, by_id, claimed_at, ended_at, source";

std::string now() {
    return ProvisionRecord::isoTime(std::chrono::system_clock::now());
}

std::string encoded(const std::vector<std::string>& values) {
    return nlohmann::json(values).dump();
}

std::vector<std::string> decoded(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    return json.is_array() ? json.get<std::vector<std::string>>() : std::vector<std::string>{};
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

LedgerEntry entryOf(const std::vector<std::string>& row) {
    LedgerEntry entry;
    entry.number = std::stoll(row.at(0));
    entry.key = row.at(1);
    entry.values = decoded(row.at(2));
    entry.state = rowStateByName(row.at(3)).value_or(RowState::Free);
    entry.claimant = {row.at(4), std::stoll(row.at(5).empty() ? "0" : row.at(5)), row.at(6),
                      row.at(7)};
    entry.claimedAt = row.at(8);
    entry.endedAt = row.at(9);
    entry.source = row.at(10);
    return entry;
}

// One transaction: rolled back unless committed, also when an exception leaves it.
class Transaction {
public:
    explicit Transaction(SqlDatabase& database)
        : m_database(database) {
        m_database.begin();
    }
    ~Transaction() {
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

    void commit() {
        m_committed = true;
        m_database.commit();
    }

private:
    SqlDatabase& m_database;
    bool m_committed = false;
};

// Runs `work`, turning a failure of the database into `error`.
template <typename Work>
bool guarded(std::string& error, Work&& work) {
    try {
        return work();
    } catch (const SqlError& e) {
        error = e.what();
        return false;
    }
}

// A key in a message: masked when its column holds secrets.
std::string shownKey(const std::string& keyField, const std::string& key) {
    const auto field = fieldByName(keyField);
    return field ? SecretText::shown(*field, key, false) : key;
}

} // namespace

Ledger::Ledger(std::unique_ptr<SqlDatabase> database)
    : m_database(std::move(database)) {}

std::unique_ptr<Ledger> Ledger::open(std::unique_ptr<SqlDatabase> database, std::string& error) {
    std::unique_ptr<Ledger> ledger(new Ledger(std::move(database)));
    const bool ok = guarded(error, [&] {
        ledger->makeTables();
        const SqlRows version =
            ledger->m_database->run("SELECT value FROM ledger_meta WHERE name = 'schema'");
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
    try {
        // Every station opens the ledger; once the tables are there it need not wait for the
        // lock that making them takes.
        if (!db.run("SELECT value FROM ledger_meta WHERE name = 'schema'").empty()) {
            return;
        }
    } catch (const SqlError&) {
        // No tables yet.
    }
    Transaction transaction(db);
    db.lockForChanges();
    const std::string counted = db.countedKeyType();
    db.run("CREATE TABLE IF NOT EXISTS ledger_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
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
    if (db.run("SELECT value FROM ledger_meta WHERE name = 'schema'").empty()) {
        db.run("INSERT INTO ledger_meta (name, value) VALUES ('schema', $1)",
               {std::to_string(kSchemaVersion)});
    }
    transaction.commit();
}

void Ledger::record(const std::string& key, const std::string& event, const Claimant& by,
                    const std::string& detail) {
    m_database->run("INSERT INTO ledger_history (key, at, event, host, pid, port, by_id, detail) "
                    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                    {key, now(), event, by.host, std::to_string(by.pid), by.port, by.byId, detail});
}

std::vector<std::string> Ledger::heldFieldNames() {
    const SqlRows fields = m_database->run("SELECT value FROM ledger_meta WHERE name = 'fields'");
    return fields.empty() ? std::vector<std::string>{} : decoded(fields[0][0]);
}

bool Ledger::shape(std::vector<std::string>& fields, std::string& keyField, std::string& error) {
    return guarded(error, [&] {
        fields = heldFieldNames();
        const SqlRows key = m_database->run("SELECT value FROM ledger_meta WHERE name = 'key'");
        keyField = key.empty() ? "" : key[0][0];
        return true;
    });
}

bool Ledger::import(const KeyedRows& rows, const Claimant& who, std::size_t& added,
                    std::string& error) {
    added = 0;
    return guarded(error, [&] {
        SqlDatabase& db = *m_database;
        Transaction transaction(db);
        db.lockForChanges();
        std::vector<std::string> fields = heldFieldNames();
        const SqlRows key = db.run("SELECT value FROM ledger_meta WHERE name = 'key'");
        if (fields.empty()) {
            fields = rows.fieldNames();
            db.run("INSERT INTO ledger_meta (name, value) VALUES ('fields', $1)",
                   {encoded(fields)});
            db.run("INSERT INTO ledger_meta (name, value) VALUES ('key', $1)", {rows.keyField()});
        } else {
            auto held = fields;
            auto given = rows.fieldNames();
            std::ranges::sort(held);
            std::ranges::sort(given);
            if (held != given || key.empty() || key[0][0] != rows.keyField()) {
                error = rows.source() + ": its columns (" + joined(rows.fieldNames()) + "; key " +
                        rows.keyField() + ") are not those of " + name() + " (" + joined(fields) +
                        "; key " + (key.empty() ? "" : key[0][0]) + ")";
                return false;
            }
        }
        // The file's columns in the ledger's order.
        std::vector<std::size_t> order;
        for (const std::string& field : fields) {
            order.push_back(static_cast<std::size_t>(std::ranges::find(rows.fieldNames(), field) -
                                                     rows.fieldNames().begin()));
        }
        std::map<std::string, std::string> held;
        for (auto& row : db.run("SELECT key, row_values FROM ledger_rows")) {
            held.emplace(std::move(row[0]), std::move(row[1]));
        }
        for (const KeyedRow& row : rows.rows()) {
            std::vector<std::string> values;
            for (const std::size_t column : order) {
                values.push_back(row.values[column]);
            }
            const std::string where = rows.source() + ": line " + std::to_string(row.line);
            if (const auto found = held.find(row.key); found != held.end()) {
                if (decoded(found->second) != values) {
                    error = where + ": " + name() + " holds the row of " + rows.keyField() + " " +
                            shownKey(rows.keyField(), row.key) +
                            " with other values; a row that went out cannot change";
                    return false;
                }
                continue;
            }
            db.run("INSERT INTO ledger_rows (key, row_values, source, state) "
                   "VALUES ($1, $2, $3, 'free')",
                   {row.key, encoded(values), where});
            record(row.key, "imported", who, where);
            ++added;
        }
        transaction.commit();
        return true;
    });
}

bool Ledger::claim(const Claimant& who, std::optional<LedgerEntry>& claimed, std::string& error) {
    claimed.reset();
    return guarded(error, [&] {
        SqlDatabase& db = *m_database;
        Transaction transaction(db);
        const SqlRows rows =
            db.run("UPDATE ledger_rows SET state = 'claimed', host = $1, pid = $2, port = $3, "
                   "by_id = $4, claimed_at = $5, ended_at = '' WHERE number = (SELECT number FROM "
                   "ledger_rows WHERE state = 'free' ORDER BY number LIMIT 1 " +
                       db.claimLocking() + ") RETURNING " + kEntryColumns,
                   {who.host, std::to_string(who.pid), who.port, who.byId, now()});
        if (!rows.empty()) {
            claimed = entryOf(rows[0]);
            record(claimed->key, "claimed", who, "");
        }
        transaction.commit();
        return true;
    });
}

bool Ledger::finish(const LedgerEntry& claimed, RowState end, const std::string& detail,
                    std::string& error) {
    return guarded(error, [&] {
        SqlDatabase& db = *m_database;
        Transaction transaction(db);
        const std::vector<std::string> parameters{
            claimed.key,       claimed.claimant.host,          std::to_string(claimed.claimant.pid),
            claimed.claimedAt, std::string(rowStateName(end)), now()};
        const std::string ours = " WHERE key = $1 AND state = 'claimed' AND host = $2 AND "
                                 "pid = $3 AND claimed_at = $4 RETURNING number";
        // A row that comes free forgets its claim; its history keeps it.
        const SqlRows changed =
            end == RowState::Free
                ? db.run("UPDATE ledger_rows SET state = $5, ended_at = $6, host = '', pid = 0, "
                         "port = '', by_id = '', claimed_at = ''" +
                             ours,
                         parameters)
                : db.run("UPDATE ledger_rows SET state = $5, ended_at = $6" + ours, parameters);
        if (changed.empty()) {
            error = name() + ": row " + std::to_string(claimed.number) +
                    " is no longer claimed by this station (released meanwhile?)";
            return false;
        }
        record(claimed.key, std::string(rowStateName(end)), claimed.claimant, detail);
        transaction.commit();
        return true;
    });
}

bool Ledger::release(const std::string& key, const std::string& reason, const Claimant& who,
                     std::string& error) {
    return guarded(error, [&] {
        SqlDatabase& db = *m_database;
        Transaction transaction(db);
        const SqlRows state = db.run("SELECT state FROM ledger_rows WHERE key = $1", {key});
        if (state.empty() || (state[0][0] != "claimed" && state[0][0] != "spent")) {
            error = name() + ": " +
                    (state.empty() ? "holds no row of that key"
                                   : "that row is " + state[0][0] +
                                         "; only a claimed or spent row can be released");
            return false;
        }
        db.run("UPDATE ledger_rows SET state = 'free', host = '', pid = 0, port = '', "
               "by_id = '', claimed_at = '', ended_at = $2 WHERE key = $1",
               {key, now()});
        record(key, "released", who, reason);
        transaction.commit();
        return true;
    });
}

bool Ledger::entries(std::optional<RowState> state, std::vector<LedgerEntry>& entries,
                     std::string& error) {
    entries.clear();
    return guarded(error, [&] {
        const std::string select = std::string("SELECT ") + kEntryColumns + " FROM ledger_rows";
        const SqlRows rows = state ? m_database->run(select + " WHERE state = $1 ORDER BY number",
                                                     {std::string(rowStateName(*state))})
                                   : m_database->run(select + " ORDER BY number");
        for (const auto& row : rows) {
            entries.push_back(entryOf(row));
        }
        return true;
    });
}

bool Ledger::anyFree(bool& free, std::string& error) {
    return guarded(error, [&] {
        free = !m_database->run("SELECT 1 FROM ledger_rows WHERE state = 'free' LIMIT 1").empty();
        return true;
    });
}

bool Ledger::counts(std::map<RowState, std::size_t>& counts, std::string& error) {
    counts.clear();
    for (const RowState state : kRowStates) {
        counts[state] = 0;
    }
    return guarded(error, [&] {
        for (const auto& row :
             m_database->run("SELECT state, COUNT(*) FROM ledger_rows GROUP BY state")) {
            if (const auto state = rowStateByName(row[0])) {
                counts[*state] = std::stoull(row[1]);
            }
        }
        return true;
    });
}

bool Ledger::history(std::vector<LedgerEvent>& events, std::string& error) {
    events.clear();
    return guarded(error, [&] {
        for (const auto& row : m_database->run("SELECT key, at, event, host, pid, port, by_id, "
                                               "detail FROM ledger_history ORDER BY id")) {
            events.push_back({row[0], row[1], row[2],
                              Claimant{row[3], std::stoll(row[4]), row[5], row[6]}, row[7]});
        }
        return true;
    });
}

} // namespace krn::cli
