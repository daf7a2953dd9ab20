#pragma once

#include "provision/ledger/SqlDatabase.h"
#include "util/PrivateFile.h"
#include "util/Utf8Path.h"

#include <filesystem>
#include <map>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace krn::cli {

/// A ledger's database in one file on this machine (SQLite): made on first use, readable by its
/// owner alone (and its folder's group where the folder asks for it), in write-ahead-log mode so
/// that readers never wait for the writer. Stations on this machine share it: a writer waits its
/// turn (for as long as another holds the lock, or until a stop) instead of failing, and says who
/// holds it when the wait lasts; so does a station that opens it while another makes it. A full
/// disk is named as such.
class SqliteDatabase final : public SqlDatabase {
public:
    /// Opens `path`, creating it for those that `sharing` names when it does not exist; throws
    /// SqlError when it cannot.
    explicit SqliteDatabase(const std::filesystem::path& path,
                            FileSharing sharing = FileSharing::Private);
    ~SqliteDatabase() override;

    SqlRows run(const std::string& sql, const std::vector<std::string>& parameters) override;
    using SqlDatabase::run;
    void begin() override;
    void lockForChanges() override {}
    [[nodiscard]] std::string countedKeyType() const override { return "INTEGER"; }
    [[nodiscard]] std::string claimLocking() const override { return {}; }
    [[nodiscard]] std::string name() const override { return pathText(m_path); }

private:
    [[nodiscard]] sqlite3_stmt* prepared(const std::string& sql);
    void close();
    [[noreturn]] void fail(const std::string& what) const;
    /// SQLite's reason for `status`, with the disk named when it is full.
    [[nodiscard]] std::string reason(int status) const;
    /// One turn of a wait for another connection's lock: false once the stop ends it.
    [[nodiscard]] bool waitedOnce(Clock::time_point start);
    void setUp();
    /// SQLite's busy handler: whether to try again after another connection's lock.
    [[nodiscard]] bool waitedForLock(int attempt);
    /// Whether a statement that found the database locked (outside a transaction, where trying
    /// again is safe) may be tried again.
    [[nodiscard]] bool mayRetry(int status, Clock::time_point start);

    std::filesystem::path m_path;
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_statements;
    Clock::time_point m_lockWaitStart{};
    Clock::time_point m_retryStart{};
    bool m_holderTold = false; // during the current wait
};

} // namespace krn::cli
