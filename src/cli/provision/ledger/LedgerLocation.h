#pragma once

#include "provision/ledger/Ledger.h"

#include <filesystem>
#include <memory>
#include <string>

namespace krn::cli {

/// Where a ledger is: on a PostgreSQL server or in the SQLite file that `--ledger` names, else
/// the one that KRN570_LEDGER names, else the one ledger of this machine, in the folder that
/// the package made for every operator of its serial ports (without it, as when run from the
/// source tree, the user's own, which every run says). That ledger is found without the values
/// file: a copy of the file in another folder, a link to it or a new name for it meets the same
/// rows, known by their keys, so no copy ever hands a row out a second time.
class LedgerLocation {
public:
    /// The variable that names the default ledger (a file or a connection string).
    static constexpr const char* kEnvironment = "KRN570_LEDGER";
    /// The variable that puts the machine's folder elsewhere (the tests; a packager's place).
    static constexpr const char* kMachineFolderEnvironment = "KRN570_MACHINE_FOLDER";

    /// The machine's ledger: ledger.sqlite in the machine's folder (see LedgerPlace).
    [[nodiscard]] static std::filesystem::path machineLedger();
    /// The user's own ledger: krn570config/ledger.sqlite in the user's data folder. Empty when
    /// none is known.
    [[nodiscard]] static std::filesystem::path userLedger();
    /// The file or connection string that `uri` leads to: itself, else KRN570_LEDGER, else the
    /// machine's ledger when its folder is there, else the user's.
    [[nodiscard]] static std::string chosen(const std::string& uri);
    /// The file that an earlier krn570ctl kept beside `valuesFile` (pins.csv.ledger), looked for
    /// beside the file as named and as resolved (a link, /dev/stdin), and by the file's identity
    /// (a hard link): empty when there is none.
    [[nodiscard]] static std::string earlierLedger(const std::string& valuesFile);
    /// Opens the ledger that `uri` leads to; a file is made (with its folder) when missing only
    /// if `create`. Refused while a ledger that an earlier krn570ctl kept beside `valuesFile`
    /// exists and `--ledger` does not say which ledger to use (its rows would go out again), and
    /// for a SQLite file on a network file system. Nothing, with `error`, when it cannot be
    /// opened.
    [[nodiscard]] static std::unique_ptr<Ledger>
    open(const std::string& uri, const std::string& valuesFile, bool create, std::string& error);
};

} // namespace krn::cli
