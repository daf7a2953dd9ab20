#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace krn::cli {

/// A failure of the database: it cannot be reached, refused a statement, or broke off.
class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The rows that a statement returned, each value as text (NULL as empty text).
using SqlRows = std::vector<std::vector<std::string>>;

/// A connection to the database that holds a ledger. The ledger writes its SQL once for every
/// store: parameters are $1, $2... and every value travels as text, so the stores differ only in
/// what the members below say.
class SqlDatabase {
public:
    SqlDatabase() = default;
    virtual ~SqlDatabase() = default;
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    /// Runs one statement; throws SqlError.
    virtual SqlRows run(const std::string& sql, const std::vector<std::string>& parameters) = 0;
    SqlRows run(const std::string& sql) { return run(sql, {}); }

    /// Starts a transaction that will write, taking the write lock at once where the store has
    /// one (so that it waits at the start for another writer rather than failing at its end).
    virtual void begin() = 0;
    virtual void commit() { run("COMMIT"); }
    virtual void rollback() { run("ROLLBACK"); }
    /// Serialises the ledger's bulk changes (schema, import) between connections, until the end
    /// of the transaction; nothing where begin() already does.
    virtual void lockForChanges() = 0;

    /// The type of a column whose value the store counts up, as the primary key.
    [[nodiscard]] virtual std::string countedKeyType() const = 0;
    /// What a query that picks a row to claim adds, so that two connections never pick the same
    /// row; empty where a writer holds the whole database.
    [[nodiscard]] virtual std::string claimLocking() const = 0;
    /// The database for messages: the file, or the connection string.
    [[nodiscard]] virtual std::string name() const = 0;
};

} // namespace krn::cli
