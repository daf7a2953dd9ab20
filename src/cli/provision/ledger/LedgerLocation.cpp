/*
 * Picks the ledger a command uses and opens it: a given `--ledger` value, else KRN570_LEDGER, else
 * the machine's ledger when its folder exists, else the user's own. `database` turns that choice
 * into a SqlDatabase. With no value given, it first refuses when an earlier ledger sits beside the
 * values file and is not the same file. A PostgreSQL connection string goes to PostgresDatabase
 * when the build has it, any other "://" is refused, and the rest is a SQLite path for
 * `sqliteFile`. `open` passes the result to Ledger::open and turns a thrown SqlError into `error`.
 */
#include "provision/ledger/LedgerLocation.h"

#include "provision/ledger/LedgerPlace.h"
#include "provision/ledger/SqliteDatabase.h"
#include "util/Utf8Path.h"
#ifdef KRN_HAVE_POSTGRES
#include "provision/ledger/PostgresDatabase.h"
#endif

#include <filesystem>
#include <iostream>
#include <vector>

namespace krn::cli {
namespace {

constexpr const char* kFolder = "krn570config";
constexpr const char* kFile = "ledger.sqlite";
// Appended to the values file's name, so pins.csv has pins.csv.ledger beside it.
constexpr std::string_view kEarlierSuffix = ".ledger";

// Only these two schemes reach a server; `database` refuses any other text holding "://".
bool isServer(const std::string& uri) {
    return uri.starts_with("postgresql://") || uri.starts_with("postgres://");
}

// KRN570_MACHINE_FOLDER wins over the platform's folder, so machineLedger, defaultLedger and the
// note all follow it.
std::filesystem::path machineFolder() {
    const auto given = place::environment(LedgerLocation::kMachineFolderEnvironment);
    return given ? pathFromUtf8(*given) : place::machineFolder();
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    // An error, such as either path missing, counts as not the same file.
    return std::filesystem::equivalent(a, b, error);
}

// `folder` and those of its parents that do not exist, innermost first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& folder) {
    // For /home/u/.local/share/krn570config where only /home/u exists this gives krn570config,
    // share, .local, in that order.
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
         at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) {
            break; // a root that does not exist
        }
    }
    return missing;
}

std::unique_ptr<SqlDatabase> sqliteFile(const std::filesystem::path& path, bool create,
                                        std::string& error) {
    std::error_code missing;
    // Without `create` a missing file is refused before any folder is made.
    if (!create && !std::filesystem::exists(path, missing)) {
        error = pathText(path) + ": no ledger yet (no run has imported rows into it)";
        return nullptr;
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // Taken before create_directories, after which every one of them exists.
    const std::vector<std::filesystem::path> made = missingFolders(folder);
    // create_directories is true only when it made a folder; an existing folder keeps its mode and
    // owner.
    if (create && std::filesystem::create_directories(folder, missing)) {
        // A folder made here is the user's: it holds the ledger's journal files too.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, missing);
        // Under sudo its parents too (~/.local/share in a home that had none), or the user
        // could no longer make anything of theirs in them.
        for (const std::filesystem::path& each : made) {
            place::giveToCallingUser(each);
        }
    }
    // Checked whether or not the folder was just made, so an existing file on NFS is refused too.
    if (const std::string network = place::networkFileSystem(folder); !network.empty()) {
        error = pathText(path) + ": is on " + network +
                ", where SQLite's locks and write-ahead log do not hold; a ledger that several "
                "machines share is a PostgreSQL database: --ledger (or " +
                LedgerLocation::kEnvironment + ") postgresql://HOST/DATABASE";
        return nullptr;
    }
    // Taken before the database object is made, so only a file new to this run is handed to the
    // sudo caller.
    const bool existed = std::filesystem::exists(path, missing);
    auto database = std::make_unique<SqliteDatabase>(
        path, place::sharedWithGroup(folder) ? FileSharing::WithGroup : FileSharing::Private);
    if (!existed) {
        place::giveToCallingUser(path);
    }
    return database;
}

// The default ledger, said when it is not the machine's.
std::string defaultLedger(std::string& error) {
    if (const auto named = place::environment(LedgerLocation::kEnvironment)) {
        // Returned as it stands; it may be a connection string, checked later in `database`.
        return *named;
    }
    std::error_code missing;
    // The folder's existence, not the file's, picks the machine's ledger, so its first run there
    // makes the file.
    if (std::filesystem::is_directory(machineFolder(), missing)) {
        return pathText(LedgerLocation::machineLedger());
    }
    const auto user = LedgerLocation::userLedger();
    if (user.empty()) {
        error = "no folder for the ledger: " + pathText(machineFolder()) +
                " is missing (made by the package) and neither the data folder nor the home "
                "folder is known; give --ledger FILE";
        return {};
    }
    return pathText(user);
}

std::unique_ptr<SqlDatabase> database(const std::string& given, const std::string& valuesFile,
                                      bool create, std::string& error) {
    std::string uri = given;
    if (uri.empty()) {
        uri = defaultLedger(error);
        if (uri.empty()) {
            return nullptr;
        }
        const std::string earlier = LedgerLocation::earlierLedger(valuesFile);
        // With pins.csv.ledger beside pins.csv and the default in /var/lib/krn570config, this
        // refuses; when KRN570_LEDGER already names pins.csv.ledger, sameFile lets it pass.
        if (!earlier.empty() && !sameFile(earlier, pathFromUtf8(uri))) {
            error = earlier + ": the ledger that an earlier krn570ctl kept beside " + valuesFile +
                    "; give --ledger " + earlier + " to go on with it (its rows went out already)";
            return nullptr;
        }
        // The note is left out when KRN570_LEDGER itself names the user's ledger.
        if (uri == pathText(LedgerLocation::userLedger()) &&
            !place::environment(LedgerLocation::kEnvironment)) {
            std::cerr << "note: " << pathText(machineFolder())
                      << " (the machine's ledger, made by the package) is missing: this user's "
                         "own ledger "
                      << uri << " is used\n";
        }
    }
    // This check and the ones below apply to a given value and to a default alike.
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
        // The text of `uri` stays out of the error, since it may hold a password.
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

std::filesystem::path LedgerLocation::machineLedger() {
    return machineFolder() / kFile;
}

std::filesystem::path LedgerLocation::userLedger() {
    const auto data = place::userDataFolder();
    return data.empty() ? data : data / kFolder / kFile;
}

std::string LedgerLocation::chosen(const std::string& uri) {
    std::string error;
    // The error of defaultLedger is dropped; an empty result means no ledger could be chosen.
    return uri.empty() ? defaultLedger(error) : uri;
}

std::string LedgerLocation::earlierLedger(const std::string& valuesFile) {
    if (valuesFile.empty()) {
        return {};
    }
    const std::filesystem::path given = pathFromUtf8(valuesFile);
    std::error_code error;
    // When canonical fails, `resolved` is empty and is skipped below.
    const std::filesystem::path resolved = std::filesystem::canonical(given, error);
    std::vector<std::filesystem::path> folders{given.has_parent_path() ? given.parent_path() : "."};
    // For pins.csv linked to /data/pins.csv, both pins.csv.ledger and /data/pins.csv.ledger are
    // tried.
    for (const auto& path : {given, resolved}) {
        if (path.empty()) {
            continue;
        }
        std::filesystem::path beside = path;
        beside += pathFromUtf8(std::string(kEarlierSuffix));
        if (std::filesystem::is_regular_file(beside, error)) {
            return pathText(beside);
        }
    }
    if (!resolved.empty()) {
        folders.push_back(resolved.parent_path());
    }
    // Another name of the same file (a hard link) with a ledger beside it.
    for (const auto& folder : folders) {
        for (auto entry = std::filesystem::directory_iterator(folder, error);
             !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
            const std::string name = pathText(entry->path().filename());
            if (!name.ends_with(kEarlierSuffix) || !entry->is_regular_file(error)) {
                continue;
            }
            // Stripping the suffix from pins.csv.ledger names pins.csv, whose identity is compared
            // with the values file.
            const auto named =
                folder / pathFromUtf8(name.substr(0, name.size() - kEarlierSuffix.size()));
            if (sameFile(named, given)) {
                return pathText(entry->path());
            }
        }
        error.clear();
    }
    return {};
}

std::unique_ptr<Ledger> LedgerLocation::open(const std::string& uri, const std::string& valuesFile,
                                             bool create, std::string& error) {
    try {
        auto db = database(uri, valuesFile, create, error);
        // `create` is passed on as well, so Ledger::open knows whether a new ledger may be set up.
        return db ? Ledger::open(std::move(db), error, create) : nullptr;
    } catch (const SqlError& e) {
        error = e.what();
        return nullptr;
    }
}

} // namespace krn::cli
