#include "provision/ledger/PostgresDatabase.h"

#include "provision/ledger/ConnectionAttempt.h"

#include <libpq-fe.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string_view>

namespace krn::cli {
namespace {

// Any number that no other program's advisory lock is likely to take.
constexpr const char* kChangesLock = "570014";

// A statement of the ledger takes milliseconds; one that takes this long waits for a lock that a
// frozen station holds, or a server in trouble: the device's step fails rather than waits.
constexpr const char* kStatementTimeout = "SET statement_timeout = 15000";
constexpr std::chrono::milliseconds kStatementWait{20000};
// How often a wait for the server looks at the stop.
constexpr int kStopPollMs = 20;
// How long a connection may take to be made (libpq's connect_timeout, which only its blocking
// connect keeps, says the same below).
constexpr std::chrono::seconds kConnectWait{10};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

bool PostgresDatabase::hasPassword(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    PQfreemem(error);
    bool found = false;
    for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
        found = found || (std::string_view(option->keyword) == "password" && option->val &&
                          *option->val != '\0');
    }
    PQconninfoFree(options);
    return found;
}

std::string PostgresDatabase::unreadable(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    std::string reason = options ? "" : trimmed(error ? error : "not a connection string");
    PQfreemem(error);
    // libpq quotes the string in its message; the string may hold a password.
    for (std::size_t at = 0; !uri.empty() && (at = reason.find(uri, at)) != std::string::npos;) {
        reason.replace(at, uri.size(), "...");
    }
    PQconninfoFree(options);
    return reason;
}

std::string PostgresDatabase::shownName(const std::string& uri) {
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), nullptr);
    if (!options) {
        return "--ledger (a connection string that libpq cannot read)";
    }
    std::map<std::string, std::string, std::less<>> shown;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (option->val) {
            shown[option->keyword] = option->val;
        }
    }
    const std::string user = shown["user"];
    const std::string port = shown["port"];
    PQconninfoFree(options);
    return "postgresql://" + (user.empty() ? "" : user + "@") + shown["host"] +
           (port.empty() ? "" : ":" + port) + "/" + shown["dbname"];
}

PostgresDatabase::PostgresDatabase(const std::string& uri, std::function<bool()> stopping)
    : m_uri(uri)
    , m_name(shownName(uri)) {
    stopWhen(std::move(stopping));
    connect();
}

void PostgresDatabase::connect() {
    PQfinish(m_connection);
    m_connection = nullptr;
    // The string's own settings come after these and win over them. Without the time-outs a
    // server that stops answering (a cable pulled on the way) would hold the station for as
    // long as TCP tries, a quarter of an hour.
    const char* keywords[] = {"connect_timeout",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "application_name",
                              "dbname",
                              nullptr};
    const char* values[] = {"10", "10", "5", "3", "30000", "krn570ctl", m_uri.c_str(), nullptr};
    // On a thread of its own: libpq looks the host's name up with a call that no stop ends.
    ConnectionAttempt attempt(keywords, values);
    if (const std::string reason = awaitConnection(attempt); !reason.empty()) {
        fail("cannot be reached (" + reason + ")");
    }
    // CREATE ... IF NOT EXISTS tells of what it skipped; nobody needs to read that.
    PQsetNoticeProcessor(
        m_connection, [](void*, const char*) {}, nullptr);
    // Set here rather than among the options, which the connection string may give itself.
    execute(kStatementTimeout, {});
}

std::string PostgresDatabase::awaitConnection(ConnectionAttempt& attempt) {
    const auto start = Clock::now();
    while (!attempt.waitFor(std::chrono::milliseconds(kStopPollMs))) {
        if (Clock::now() >= waitDeadline(start, start + kConnectWait)) {
            gaveUp();
            return stopped() ? "stopped while connecting" : "no answer in time";
        }
    }
    m_connection = attempt.take();
    if (!m_connection) {
        return "out of memory";
    }
    if (PQstatus(m_connection) != CONNECTION_OK) {
        const std::string reason = trimmed(PQerrorMessage(m_connection));
        PQfinish(m_connection);
        m_connection = nullptr;
        return reason;
    }
    return {};
}

PostgresDatabase::~PostgresDatabase() {
    PQfinish(m_connection);
}

void PostgresDatabase::reconnectIfBroken() {
    if (m_connection && PQstatus(m_connection) == CONNECTION_OK) {
        return;
    }
    connect();
}

void PostgresDatabase::fail(const std::string& reason) const {
    throw SqlError(m_name + ": " + reason);
}

SqlRows PostgresDatabase::run(const std::string& sql, const std::vector<std::string>& parameters) {
    // Inside a transaction a new connection would run the rest of it on its own: the transaction
    // fails instead, and the next one connects again.
    if (m_inTransaction) {
        return execute(sql, parameters);
    }
    reconnectIfBroken();
    try {
        return execute(sql, parameters);
    } catch (const SqlError&) {
        // A statement of its own (the ledger's are reads) meets a connection that the server
        // dropped since the last one: it runs once more on a new connection.
        if ((m_connection && PQstatus(m_connection) == CONNECTION_OK) || stopped()) {
            throw;
        }
        reconnectIfBroken();
        return execute(sql, parameters);
    }
}

PostgresDatabase::PGresultPtr PostgresDatabase::awaitResult() {
    const auto start = Clock::now();
    PGresultPtr last(nullptr, &PQclear);
    bool cancelled = false;
    for (;;) {
        while (!PQisBusy(m_connection)) {
            PGresult* result = PQgetResult(m_connection);
            if (!result) {
                // What the server answered stands, also after a cancel: a COMMIT that got in
                // before it committed, and says so.
                if (!last && cancelled) {
                    gaveUp();
                    fail(stopped() ? "stopped while waiting for the server"
                                   : "the server did not answer in time");
                }
                return last;
            }
            last.reset(result);
        }
        const auto deadline = waitDeadline(start, start + kStatementWait);
        if (!cancelled && Clock::now() >= deadline) {
            // The server goes on with the statement unless told: a stopped station's claim must
            // not commit after the station said it claimed nothing. The cancel is sent from a
            // thread nobody waits for: libpq's waits for the server's answer without a bound.
            ConnectionAttempt::cancelDetached(m_connection);
            cancelled = true;
        }
        pollfd socket{PQsocket(m_connection), POLLIN, 0};
        if (socket.fd < 0) {
            fail("the connection broke");
        }
        (void)::poll(&socket, 1, kStopPollMs);
        if (cancelled && Clock::now() >= deadline + cancelGrace()) {
            // Not even the cancel was answered: the server is gone; this connection is given up
            // and the next transaction connects again.
            PQfinish(m_connection);
            m_connection = nullptr;
            gaveUp();
            fail("the server stopped answering");
        }
        if (!PQconsumeInput(m_connection)) {
            fail(trimmed(PQerrorMessage(m_connection)));
        }
    }
}

std::chrono::milliseconds PostgresDatabase::cancelGrace() const {
    // A stopped station has used most of its second on the statement's own grace.
    return stopped() ? kStopGrace / 3 : kStopGrace;
}

SqlRows PostgresDatabase::execute(const std::string& sql,
                                  const std::vector<std::string>& parameters) {
    std::vector<const char*> values;
    for (const std::string& parameter : parameters) {
        values.push_back(parameter.c_str());
    }
    if (!m_connection) {
        fail("the connection broke");
    }
    if (!PQsendQueryParams(m_connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0)) {
        fail(trimmed(PQerrorMessage(m_connection)));
    }
    const PGresultPtr result = awaitResult();
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* message = result ? PQresultErrorMessage(result.get()) : "";
        fail(trimmed(*message ? message : PQerrorMessage(m_connection)));
    }
    SqlRows rows(static_cast<std::size_t>(PQntuples(result.get())));
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        for (int c = 0; c < PQnfields(result.get()); ++c) {
            rows[static_cast<std::size_t>(r)].emplace_back(
                PQgetvalue(result.get(), r, c),
                static_cast<std::size_t>(PQgetlength(result.get(), r, c)));
        }
    }
    return rows;
}

void PostgresDatabase::begin() {
    // A server that restarted since the last transaction shows it only now. Nothing of this
    // transaction has run, so it begins once more on a new connection (run() does that).
    run("BEGIN");
    m_inTransaction = true;
}

void PostgresDatabase::commit() {
    m_inTransaction = false;
    execute("COMMIT", {});
}

void PostgresDatabase::rollback() {
    m_inTransaction = false;
    if (m_connection && PQstatus(m_connection) == CONNECTION_OK) {
        execute("ROLLBACK", {});
    }
}

void PostgresDatabase::lockForChanges() {
    run(std::string("SELECT pg_advisory_xact_lock(") + kChangesLock + ")");
}

} // namespace krn::cli
