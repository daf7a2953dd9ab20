#include "provision/ledger/PostgresDatabase.h"

#include <libpq-fe.h>
#include <memory>
#include <string_view>

namespace krn::cli {
namespace {

// Any number that no other program's advisory lock is likely to take.
constexpr const char* kChangesLock = "570014";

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

PostgresDatabase::PostgresDatabase(const std::string& uri)
    : m_name(uri) {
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
    const char* values[] = {"10", "10", "5", "3", "30000", "krn570ctl", uri.c_str(), nullptr};
    m_connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(m_connection) != CONNECTION_OK) {
        const std::string reason = trimmed(PQerrorMessage(m_connection));
        PQfinish(m_connection);
        m_connection = nullptr;
        throw SqlError(m_name + ": cannot be reached (" + reason + ")");
    }
    // CREATE ... IF NOT EXISTS tells of what it skipped; nobody needs to read that.
    PQsetNoticeProcessor(
        m_connection, [](void*, const char*) {}, nullptr);
}

PostgresDatabase::~PostgresDatabase() {
    PQfinish(m_connection);
}

void PostgresDatabase::reconnectIfBroken() {
    if (PQstatus(m_connection) == CONNECTION_OK) {
        return;
    }
    PQreset(m_connection);
    if (PQstatus(m_connection) != CONNECTION_OK) {
        throw SqlError(m_name + ": cannot be reached (" + trimmed(PQerrorMessage(m_connection)) +
                       ")");
    }
}

SqlRows PostgresDatabase::run(const std::string& sql, const std::vector<std::string>& parameters) {
    // Inside a transaction a new connection would run the rest of it on its own: the transaction
    // fails instead, and the next one connects again.
    if (!m_inTransaction) {
        reconnectIfBroken();
    }
    return execute(sql, parameters);
}

SqlRows PostgresDatabase::execute(const std::string& sql,
                                  const std::vector<std::string>& parameters) {
    std::vector<const char*> values;
    for (const std::string& parameter : parameters) {
        values.push_back(parameter.c_str());
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexecParams(m_connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                     values.data(), nullptr, nullptr, 0),
        &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* message = result ? PQresultErrorMessage(result.get()) : "";
        throw SqlError(m_name + ": " + trimmed(*message ? message : PQerrorMessage(m_connection)));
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
    reconnectIfBroken();
    execute("BEGIN", {});
    m_inTransaction = true;
}

void PostgresDatabase::commit() {
    m_inTransaction = false;
    execute("COMMIT", {});
}

void PostgresDatabase::rollback() {
    m_inTransaction = false;
    if (PQstatus(m_connection) == CONNECTION_OK) {
        execute("ROLLBACK", {});
    }
}

void PostgresDatabase::lockForChanges() {
    run(std::string("SELECT pg_advisory_xact_lock(") + kChangesLock + ")");
}

} // namespace krn::cli
