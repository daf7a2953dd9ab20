#include "provision/ledger/LedgerLocation.h"

#include "provision/ledger/SqliteDatabase.h"
#ifdef KRN_HAVE_POSTGRES
#include "provision/ledger/PostgresDatabase.h"
#endif

#include <filesystem>

namespace krn::cli {
namespace {

std::unique_ptr<SqlDatabase> database(const std::string& uri, const std::string& valuesFile,
                                      bool create, std::string& error) {
    if (uri.empty()) {
        const std::string path = LedgerLocation::besideValues(valuesFile);
        std::error_code missing;
        if (!create && !std::filesystem::exists(path, missing)) {
            error = path + ": no ledger (no run has used " + valuesFile + " yet)";
            return nullptr;
        }
        return std::make_unique<SqliteDatabase>(path);
    }
    if (!uri.starts_with("postgresql://") && !uri.starts_with("postgres://")) {
        error = "--ledger takes a PostgreSQL connection string: postgresql://HOST/DATABASE...";
        return nullptr;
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
