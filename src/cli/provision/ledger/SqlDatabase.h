#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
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
    /// The database for messages: the file, or the connection string (without a password).
    [[nodiscard]] virtual std::string name() const = 0;

    /// Every wait for the database (another writer's lock, a server that does not answer) gives
    /// up soon after `stopping` turns true: each wait gets kStopGrace after the stop, so that a
    /// stopping station still records its devices' rows when the database answers at once; once
    /// one such wait gave up, the database is known not to answer and the next ones give up at
    /// once, so that a stop never waits longer than about one grace.
    void stopWhen(std::function<bool()> stopping) { m_stopping = std::move(stopping); }
    /// Where a wait that lasts says what it waits for ("locked by PID 4711 on this host"):
    /// standard error unless told otherwise (a station says it among its devices' lines).
    void tellWaitsTo(std::function<void(const std::string&)> tell) { m_tell = std::move(tell); }

protected:
    using Clock = std::chrono::steady_clock;
    /// Short beside the second in which a stopped station must end; long beside a commit.
    static constexpr std::chrono::milliseconds kStopGrace{300};

    /// When a wait that began at `start` must give up: `waitEnd`, or sooner once the stop came.
    [[nodiscard]] Clock::time_point waitDeadline(Clock::time_point start,
                                                 Clock::time_point waitEnd) {
        if (!m_stopSeen && m_stopping && m_stopping()) {
            m_stopSeen = Clock::now();
        }
        if (!m_stopSeen) {
            return waitEnd;
        }
        return m_gaveUpOnStop ? start
                              : std::min(waitEnd, std::max(start, *m_stopSeen) + kStopGrace);
    }
    /// Tells that a wait gave up; after a stop, the next ones then do at once.
    void gaveUp() { m_gaveUpOnStop = m_stopSeen.has_value(); }
    [[nodiscard]] bool stopped() const { return m_stopSeen.has_value(); }
    void tellWait(const std::string& text) const {
        if (m_tell) {
            m_tell(text);
        } else {
            std::cerr << text << '\n';
        }
    }

private:
    std::function<bool()> m_stopping;
    std::optional<Clock::time_point> m_stopSeen;
    bool m_gaveUpOnStop = false;
    std::function<void(const std::string&)> m_tell;
};

} // namespace krn::cli
