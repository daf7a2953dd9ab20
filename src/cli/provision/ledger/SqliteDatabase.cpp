#include "provision/ledger/SqliteDatabase.h"

#include "util/PrivateFile.h"

#include <chrono>
#include <sqlite3.h>
#include <unistd.h>

namespace krn::cli {
namespace {

// Long enough for another station's import of a large file; short enough that a database that
// another program holds is reported rather than waited for all day.
constexpr std::chrono::milliseconds kBusyTimeout{10000};

// The ledger writes its parameters as PostgreSQL does ($1); SQLite's own spelling is ?1.
std::string numberedParameters(std::string sql) {
    for (std::size_t i = 0; i + 1 < sql.size(); ++i) {
        if (sql[i] == '$' && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            sql[i] = '?';
        }
    }
    return sql;
}

// The file is made before SQLite opens it, so that it never exists readable by others: it holds
// PINs and passwords. SQLite gives its journal files the mode of the database file.
void createPrivately(const std::filesystem::path& path) {
    const int fd = createPrivateFile(path); // an existing ledger stays as it is
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path)
    : m_path(path) {
    createPrivately(path);
    const int opened = sqlite3_open_v2(path.string().c_str(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        const std::string reason = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(opened);
        close();
        throw SqlError(m_path.string() + ": cannot be opened (" + reason + ")");
    }
    sqlite3_busy_timeout(m_db, static_cast<int>(kBusyTimeout.count()));
    try {
        // A claim must be on the disk before the first byte goes to a device.
        run("PRAGMA journal_mode=WAL");
        run("PRAGMA synchronous=FULL");
    } catch (...) {
        close();
        throw;
    }
}

SqliteDatabase::~SqliteDatabase() {
    close();
}

void SqliteDatabase::close() {
    for (auto& [sql, statement] : m_statements) {
        sqlite3_finalize(statement);
    }
    m_statements.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
}

void SqliteDatabase::fail(const std::string& what) const {
    throw SqlError(m_path.string() + ": " + what + " (" + sqlite3_errmsg(m_db) + ")");
}

sqlite3_stmt* SqliteDatabase::prepared(const std::string& sql) {
    if (const auto found = m_statements.find(sql); found != m_statements.end()) {
        return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, numberedParameters(sql).c_str(), -1, &statement, nullptr) !=
        SQLITE_OK) {
        fail("cannot run " + sql.substr(0, sql.find(' ')));
    }
    m_statements.emplace(sql, statement);
    return statement;
}

SqlRows SqliteDatabase::run(const std::string& sql, const std::vector<std::string>& parameters) {
    sqlite3_stmt* statement = prepared(sql);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].data(),
                          static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
    }
    SqlRows rows;
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) {
            break;
        }
        if (step != SQLITE_ROW) {
            sqlite3_reset(statement);
            fail("cannot run " + sql.substr(0, sql.find(' ')));
        }
        auto& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const auto* text = sqlite3_column_text(statement, c);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                             static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
        }
    }
    sqlite3_reset(statement);
    return rows;
}

void SqliteDatabase::begin() {
    run("BEGIN IMMEDIATE");
}

} // namespace krn::cli
