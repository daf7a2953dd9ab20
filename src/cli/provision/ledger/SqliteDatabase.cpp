#include "provision/ledger/SqliteDatabase.h"

#include "provision/ledger/SqliteLockHolder.h"
#include "util/PrivateFile.h"
#include "util/Utf8Path.h"

#include <chrono>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace krn::cli {
namespace {

// A writer's lock is waited for as long as it is held (a station that holds it while frozen
// holds up the others until it goes on or goes), and a stop ends the wait. Once the wait lasts
// this long, the station says who holds the lock.
constexpr std::chrono::milliseconds kSayLockHolderAfter{1000};
// Below this much free space, a write that failed did so because the disk is full.
constexpr std::uintmax_t kFullDisk = 256 * 1024;
// How long a connection that found the database locked sleeps before it looks again: short
// beside a claim's commit, long enough not to spin.
constexpr std::chrono::milliseconds kLockPoll{5};

// The ledger writes its parameters as PostgreSQL does ($1); SQLite's own spelling is ?1.
std::string numberedParameters(std::string sql) {
    for (std::size_t i = 0; i + 1 < sql.size(); ++i) {
        if (sql[i] == '$' && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            sql[i] = '?';
        }
    }
    return sql;
}

// The file is made before SQLite opens it, by the call that creates it and with its rights, so
// that it never exists readable by others than those `sharing` names: it holds PINs and
// passwords. SQLite gives its journal files the rights of the database file. A file that exists
// keeps the rights its owner gave it (a ledger that the operators of a machine share is theirs
// to set).
void createPrivately(const std::filesystem::path& path, FileSharing sharing) {
    const int made = createPrivateFile(path, sharing);
    if (made >= 0) {
        ::close(made);
    }
}

} // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path, FileSharing sharing)
    : m_path(path) {
    createPrivately(path, sharing);
    const int opened = sqlite3_open_v2(pathText(path).c_str(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        const std::string why = reason(opened);
        close();
        throw SqlError(pathText(m_path) + ": cannot be opened (" + why + ")");
    }
    sqlite3_busy_handler(
        m_db,
        [](void* self, int attempt) {
            return static_cast<SqliteDatabase*>(self)->waitedForLock(attempt) ? 1 : 0;
        },
        this);
    try {
        setUp();
    } catch (...) {
        close();
        throw;
    }
}

void SqliteDatabase::setUp() {
    // Write-ahead logging stays set in the file once one connection set it; stations that start
    // together on a new file wait for the one that does, rather than fail (changing the mode
    // takes a lock that SQLite does not wait for by itself).
    if (run("PRAGMA journal_mode").at(0).at(0) != "wal") {
        run("PRAGMA journal_mode=WAL");
    }
    // A claim must be on the disk before the first byte goes to a device.
    run("PRAGMA synchronous=FULL");
}

bool SqliteDatabase::waitedForLock(int attempt) {
    if (attempt == 0) {
        m_lockWaitStart = Clock::now();
        m_holderTold = false;
    }
    return waitedOnce(m_lockWaitStart);
}

bool SqliteDatabase::waitedOnce(Clock::time_point start) {
    const auto now = Clock::now();
    if (now >= waitDeadline(start, Clock::time_point::max())) {
        gaveUp();
        return false;
    }
    if (!m_holderTold && now - start >= kSayLockHolderAfter) {
        m_holderTold = true;
        tellWait(m_path.string() + ": locked by " + sqliteWriteLockHolder(m_path) +
                 "; waiting for it (Ctrl-C stops)");
    }
    std::this_thread::sleep_for(kLockPoll);
    return true;
}

bool SqliteDatabase::mayRetry(int status, Clock::time_point start) {
    if ((status & 0xff) != SQLITE_BUSY && (status & 0xff) != SQLITE_LOCKED) {
        return false;
    }
    if (!sqlite3_get_autocommit(m_db)) {
        gaveUp();
        return false;
    }
    if (start != m_retryStart) { // a new wait
        m_retryStart = start;
        m_holderTold = false;
    }
    return waitedOnce(start);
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
    throw SqlError(pathText(m_path) + ": " + what + " (" + reason(sqlite3_errcode(m_db)) + ")");
}

std::string SqliteDatabase::reason(int status) const {
    const std::string told = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(status);
    // A full disk shows as SQLite's "database or disk is full", or, when the shared-memory
    // file cannot grow, as a "disk I/O error": either way the operator needs to hear of the disk.
    const int primary = status & 0xff;
    if (primary != SQLITE_FULL && primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN) {
        return told;
    }
    std::error_code error;
    const auto space = std::filesystem::space(
        std::filesystem::absolute(m_path, error).parent_path(), error);
    if (error || space.available >= kFullDisk) {
        return told;
    }
    return "the disk is full: " + std::to_string(space.available / 1024) + " KiB free; " + told;
}

sqlite3_stmt* SqliteDatabase::prepared(const std::string& sql) {
    if (const auto found = m_statements.find(sql); found != m_statements.end()) {
        return found->second;
    }
    const auto start = Clock::now();
    sqlite3_stmt* statement = nullptr;
    for (;;) {
        const int status =
            sqlite3_prepare_v2(m_db, numberedParameters(sql).c_str(), -1, &statement, nullptr);
        if (status == SQLITE_OK) {
            break;
        }
        if (!mayRetry(status, start)) {
            fail("cannot run " + sql.substr(0, sql.find(' ')));
        }
    }
    m_statements.emplace(sql, statement);
    return statement;
}

SqlRows SqliteDatabase::run(const std::string& sql, const std::vector<std::string>& parameters) {
    const auto start = Clock::now();
    for (;;) {
        sqlite3_stmt* statement = prepared(sql);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].data(),
                              static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
        }
        SqlRows rows;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            auto& row = rows.emplace_back();
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto* text = sqlite3_column_text(statement, c);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
            }
        }
        sqlite3_reset(statement);
        if (step == SQLITE_DONE) {
            return rows;
        }
        // Outside a transaction nothing was changed yet: a lock that SQLite did not wait for
        // (one taken to change the journal mode, a recovery) is waited for here.
        if (!mayRetry(step, start)) {
            fail("cannot run " + sql.substr(0, sql.find(' ')));
        }
    }
}

void SqliteDatabase::begin() {
    run("BEGIN IMMEDIATE");
}

} // namespace krn::cli
