#pragma once

#include "provision/ledger/Ledger.h"

#include <filesystem>
#include <memory>
#include <string>

namespace krn::cli {

/// Where a ledger is: on a PostgreSQL server that `--ledger URI` names, in the SQLite file that
/// `--ledger FILE` names, or else in the one ledger of this user on this machine, in the user's
/// data folder. That one ledger is found without the values file: a copy of the file in another
/// folder, a link to it or a new name for it meets the same rows, known by their keys, so no copy
/// ever hands a row out a second time.
class LedgerLocation {
public:
    /// The user's own ledger: $XDG_DATA_HOME/krn570config/ledger.sqlite, by default
    /// ~/.local/share/krn570config/ledger.sqlite (%LOCALAPPDATA%\krn570config\ledger.sqlite on
    /// Windows). Empty when neither the variable nor the home folder is known.
    [[nodiscard]] static std::filesystem::path userLedger();
    /// The file that an earlier krn570ctl kept beside `valuesFile` (pins.csv.ledger).
    [[nodiscard]] static std::string besideValues(const std::string& valuesFile);
    /// The file or connection string that `uri` leads to.
    [[nodiscard]] static std::string chosen(const std::string& uri);
    /// Opens the ledger at `uri`, or when it is empty the user's own, which is made (with its
    /// folder) when missing only if `create`. Refused while the file that an earlier krn570ctl
    /// kept beside `valuesFile` exists and no `uri` says which ledger to use: its rows would go
    /// out again. Nothing, with `error`, when it cannot be opened.
    [[nodiscard]] static std::unique_ptr<Ledger>
    open(const std::string& uri, const std::string& valuesFile, bool create, std::string& error);
};

} // namespace krn::cli
