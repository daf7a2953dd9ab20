#pragma once

#include "provision/ledger/Ledger.h"

#include <memory>
#include <string>

namespace krn::cli {

/// Where a ledger is: on a PostgreSQL server that `--ledger URI` names, or else in the SQLite
/// file beside the values file, named after it (pins.csv: pins.csv.ledger).
class LedgerLocation {
public:
    /// The file of the ledger of `valuesFile`.
    [[nodiscard]] static std::string besideValues(const std::string& valuesFile);
    /// Opens the ledger at `uri`, or when it is empty the one beside `valuesFile`, which is made
    /// when missing only if `create`. Nothing, with `error`, when it cannot be opened.
    [[nodiscard]] static std::unique_ptr<Ledger>
    open(const std::string& uri, const std::string& valuesFile, bool create, std::string& error);
};

} // namespace krn::cli
