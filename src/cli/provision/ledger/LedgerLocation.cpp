#include "provision/ledger/LedgerLocation.h"

#include "provision/ledger/SqliteDatabase.h"
#ifdef KRN_HAVE_POSTGRES
#include "provision/ledger/PostgresDatabase.h"
#include "util/Utf8Path.h"
#endif

#include <cstdlib>
#include <filesystem>

namespace krn::cli {
namespace {

// Where the ledger's folder is on this system, and what a person calls it.
#ifdef _WIN32
constexpr const char* kDataHome = "LOCALAPPDATA";
constexpr const char* kHomeData = nullptr;
#else
constexpr const char* kDataHome = "XDG_DATA_HOME";
constexpr const char* kHomeData = ".local/share";
#endif
constexpr const char* kFolder = "krn570config";
constexpr const char* kFile = "ledger.sqlite";

bool isServer(const std::string& uri) {
    return uri.starts_with("postgresql://") || uri.starts_with("postgres://");
}

std::unique_ptr<SqlDatabase> sqliteFile(const std::filesystem::path& path, bool create,
                                        std::string& error) {
    std::error_code missing;
    if (!create && !std::filesystem::exists(path, missing)) {
        error = pathText(path) + ": no ledger yet (no run has imported rows into it)";
        return nullptr;
    }
    if (create && path.has_parent_path() &&
        std::filesystem::create_directories(path.parent_path(), missing)) {
        // The folder holds the ledger's journal files too: the user's alone.
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, missing);
    }
    return std::make_unique<SqliteDatabase>(path);
}

std::unique_ptr<SqlDatabase> database(const std::string& uri, const std::string& valuesFile,
                                      bool create, std::string& error) {
    if (uri.empty()) {
        const std::string earlier = LedgerLocation::besideValues(valuesFile);
        std::error_code missing;
        if (!valuesFile.empty() &&
            std::filesystem::is_regular_file(pathFromUtf8(earlier), missing)) {
            error = earlier + ": the ledger that an earlier krn570ctl kept beside " + valuesFile +
                    "; give --ledger " + earlier + " to go on with it (its rows went out already)";
            return nullptr;
        }
        const auto path = LedgerLocation::userLedger();
        if (path.empty()) {
            error = std::string("no folder for the ledger: neither ") + kDataHome +
                    " nor the home folder is known; give --ledger FILE";
            return nullptr;
        }
        return sqliteFile(path, create, error);
    }
    if (uri.find("://") != std::string::npos && !isServer(uri)) {
        error = "--ledger takes a file or a PostgreSQL connection string: "
                "postgresql://HOST/DATABASE...";
        return nullptr;
    }
    if (!isServer(uri)) {
        return sqliteFile(pathFromUtf8(uri), create, error);
    }
#ifdef KRN_HAVE_POSTGRES
    if (const std::string why = PostgresDatabase::unreadable(uri); !why.empty()) {
        error = "--ledger: not a connection string that libpq can read (" + why +
                "); it is not shown here, since it may hold a password";
        return nullptr;
    }
    if (PostgresDatabase::hasPassword(uri)) {
        error = "--ledger: a password on the command line is there for every user of this machine "
                "to read; put it in ~/.pgpass or the file that PGPASSFILE names";
        return nullptr;
    }
    return std::make_unique<PostgresDatabase>(uri);
#else
    error = "--ledger: this krn570ctl was built without PostgreSQL";
    return nullptr;
#endif
}

} // namespace

std::filesystem::path LedgerLocation::userLedger() {
    const char* dataHome = std::getenv(kDataHome);
    if (dataHome && *dataHome) {
        return std::filesystem::path(dataHome) / kFolder / kFile;
    }
    const char* home = kHomeData ? std::getenv("HOME") : nullptr;
    return home && *home ? std::filesystem::path(home) / kHomeData / kFolder / kFile
                         : std::filesystem::path();
}

std::string LedgerLocation::chosen(const std::string& uri) {
    return uri.empty() ? pathText(userLedger()) : uri;
}

std::string LedgerLocation::besideValues(const std::string& valuesFile) {
    return valuesFile + ".ledger";
}

std::unique_ptr<Ledger> LedgerLocation::open(const std::string& uri, const std::string& valuesFile,
                                             bool create, std::string& error) {
    try {
        auto db = database(uri, valuesFile, create, error);
        return db ? Ledger::open(std::move(db), error, create) : nullptr;
    } catch (const SqlError& e) {
        error = e.what();
        return nullptr;
    }
}

} // namespace krn::cli
