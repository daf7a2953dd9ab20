#pragma once

#include "provision/ledger/Claimant.h"
#include "provision/ledger/KeyedRows.h"
#include "provision/ledger/RowState.h"
#include "provision/ledger/SqlDatabase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krn::cli {

/// A row as the ledger holds it.
struct LedgerEntry {
    std::int64_t number = 0; ///< its place in the stock (the order it was first imported in)
    std::string key;
    std::string keyField;            ///< the column of its batch that holds the key
    std::vector<std::string> fields; ///< the names of its values' fields, in their order
    std::vector<std::string> values; ///< in the order of `fields`
    RowState state = RowState::Free;
    Claimant claimant; ///< of the last claim; empty while the row is free
    std::string claimedAt;
    std::string endedAt;
    std::string source; ///< the file and line that first brought the row
    /// Seconds since the heartbeat of the claim's station; nothing when the ledger holds none.
    std::optional<std::int64_t> heartbeatAge;
};

/// One thing that happened to a row: imported, claimed, done, spent, free (its device failed
/// before any value left); released, retired or closed (by an operator, with the reason as
/// detail, and whether the operator forced it past a claimant that was alive).
struct LedgerEvent {
    std::string key;
    std::string at;
    std::string event;
    Claimant by;
    std::string detail;
};

/// The stock of rows of per-device values (a SIM PIN, an FTP account...) that a depot gives out,
/// each to exactly one device ever, on one station or many. A row is claimed in one committed
/// transaction before its device is touched, so no two stations (nor two runs, nor a run after a
/// crash) ever get the same row; what became of it and every step of its history stay in the
/// database.
///
/// The ledger keeps its rows in an SqlDatabase that it owns: a file for the stations of one
/// machine, a server for many. It makes its tables on first use and marks them with the version
/// of their layout. Every operation either succeeds whole or changes nothing, and says why in
/// `error`; none throws.
class Ledger {
public:
    /// What an import did.
    struct Imported {
        std::size_t added = 0;
        /// The batch that the file's keys make: what a station of this file claims from.
        std::string batch;
        /// Keys (shown as messages show them) of free rows of earlier batches that share rows
        /// with this file but that it does not hold (a row deleted from a new copy of the file):
        /// told once, when the batch is new; they go out only with a file that holds them.
        std::vector<std::string> freeNotInFile;
    };
    /// What an operator asks of one row (release, retire, close).
    struct OperatorChange {
        RowChange change = RowChange::Release;
        RowState to = RowState::Free;
        std::string reason;
        /// Even when the row is claimed by a station that may be alive.
        bool force = false;
    };

    /// The ledger in `database`; its tables are made when missing if `create`, else a database
    /// without them is refused and left as it was. Nothing, with `error`, when the database
    /// fails or was laid out by a later version of this program.
    [[nodiscard]] static std::unique_ptr<Ledger> open(std::unique_ptr<SqlDatabase> database,
                                                      std::string& error, bool create = true);

    /// A wait for the database ends soon after `stopping` turns true (see SqlDatabase).
    void stopWhen(std::function<bool()> stopping) { m_database->stopWhen(std::move(stopping)); }
    /// Where a wait that lasts says what it waits for (see SqlDatabase).
    void tellWaitsTo(std::function<void(const std::string&)> tell) {
        m_database->tellWaitsTo(std::move(tell));
    }

    /// The database, for messages.
    [[nodiscard]] std::string name() const { return m_database->name(); }

    /// Adds the rows whose keys the ledger does not hold, free, and records the file's keys as
    /// a batch (`imported` says which, how many rows were new, and which free rows of earlier
    /// batches the file lacks). Taking the same rows again changes nothing. Batches of other
    /// columns live side by side. Refused whole, naming the key (masked as secrets are) and the
    /// line, when the file holds a key that the ledger holds with other values or columns (or
    /// the same but for leading zeros), or a new row whose per-device value (a column that
    /// `rows` does not call shared) a row that the ledger holds has too, naming both rows.
    [[nodiscard]] bool import(const KeyedRows& rows, const Claimant& who, Imported& imported,
                              std::string& error);

    /// Claims for `who` the first free row of `batch` (of any batch when it is empty),
    /// committed before it returns; `claimed` stays empty when no such row is free.
    [[nodiscard]] bool claim(const Claimant& who, std::optional<LedgerEntry>& claimed,
                             std::string& error, const std::string& batch = {});
    /// What became of a finish: recorded (now, or by a try whose answer was lost), refused (the
    /// row is no longer claimed by that claim: an operator released it meanwhile), or not
    /// reached (the database failed: the station may try again).
    enum class Finished { Recorded, Refused, Unreached };
    /// Ends the claim of `claimed`: `end` is Done, Spent, or Free (the device failed before any
    /// value left). Telling the same end twice records it once.
    [[nodiscard]] Finished finish(const LedgerEntry& claimed, RowState end,
                                  const std::string& detail, std::string& error);
    /// Refreshes the heartbeat of the station run `station` (see Claimant): while it beats, its
    /// claims are alive to operators on every host.
    [[nodiscard]] bool heartbeat(const Claimant& station, std::string& error);
    /// An operator changes the row of `key` on purpose: gives a claimed or spent row back,
    /// retires a row that did not reach a device, or closes a stuck claim as done or spent.
    /// Refused for a row in a state that the change does not leave (RowState), for a row that the
    /// ledger does not hold, and, unless forced, for a row claimed by a station that may be alive
    /// (livenessOf(): its process on this host, or its heartbeat from anywhere), naming it. The row changes only if it is still as it was read, so a station
    /// that finishes it meanwhile is never undone.
    [[nodiscard]] bool change(const std::string& key, const OperatorChange& change,
                              const Claimant& who, std::string& error);

    /// The rows, in stock order; only those in `state` when given.
    [[nodiscard]] bool entries(std::optional<RowState> state, std::vector<LedgerEntry>& entries,
                               std::string& error);
    /// The row of `key` that `batch` holds, in whatever state; `row` stays empty when the batch
    /// holds no such key.
    [[nodiscard]] bool row(const std::string& key, const std::string& batch,
                           std::optional<LedgerEntry>& row, std::string& error);
    /// Whether some row (of `batch`, when given) is free.
    [[nodiscard]] bool anyFree(bool& free, std::string& error, const std::string& batch = {});
    /// How many rows (of `batch`, when given) are in each state (every state, zero included).
    [[nodiscard]] bool counts(std::map<RowState, std::size_t>& counts, std::string& error,
                              const std::string& batch = {});
    /// Everything that happened to every row, in the order it happened.
    [[nodiscard]] bool history(std::vector<LedgerEvent>& events, std::string& error);

    /// The version of the tables' layout that this program writes and reads.
    static constexpr int kSchemaVersion = 2;

private:
    explicit Ledger(std::unique_ptr<SqlDatabase> database);
    void makeTables();
    /// Brings tables of an earlier layout up to this one, each step in its own transaction.
    void upgradeTables();
    /// Layout 2: each row names its own fields and key column, and the batches (the key sets
    /// of the values files) are kept, so that batches of other columns share a ledger and a
    /// station claims from its own batch alone.
    void addBatches();
    void addStations();
    void beat(const Claimant& station);
    /// Adds to each claimed entry what the ledger knows of its station: machine, start,
    /// heartbeat.
    void addStationsSeen(std::vector<LedgerEntry>& entries);
    [[nodiscard]] bool hasTables();
    [[nodiscard]] LedgerEntry entryOf(const std::vector<std::string>& row) const;
    void record(const std::string& key, const std::string& event, const Claimant& by,
                const std::string& detail);
    /// Records the batch of `rows` unless held; true when it was new.
    bool recordBatch(const KeyedRows& rows);
    /// The free rows of batches that share keys with `batch` but that `batch` does not hold.
    [[nodiscard]] std::vector<std::string> freeLeftOut(const std::string& batch);

    std::unique_ptr<SqlDatabase> m_database;
};

} // namespace krn::cli
