#pragma once

#include "provision/ledger/Ledger.h"
#include "settings/ConfigFields.h"

#include <memory>
#include <optional>
#include <string>

namespace krn::cli {

/// A row that a station claimed for a device, and the settings the device gets with it.
struct ClaimedRow {
    LedgerEntry entry;
    ConfigFields values;
};

/// How a device's session ended, as far as its row is concerned.
struct DeviceEnd {
    bool succeeded = false;
    /// The job began, so values may have left for the device; before it only the port was
    /// opened and the device probed and its clock set.
    bool payloadBegan = false;
    std::string failure; ///< what failed, for the ledger's history
};

/// The rows of values as one provisioning station draws them from its ledger: a row for each
/// device before it is touched, and back to the ledger what became of it. Used from the
/// station's thread only.
class StationRows {
public:
    /// Rows of `batch` in `ledger` (the keys of the values file `source`) over `base`.
    StationRows(std::unique_ptr<Ledger> ledger, std::string batch, std::string source,
                ConfigFields base);

    /// Claims a row for the device on `port`. Nothing and an empty `problem` when no row is free;
    /// nothing and `problem` saying why when the ledger cannot be used.
    [[nodiscard]] std::optional<ClaimedRow> claim(const std::string& port, std::string& problem);
    /// Tells the ledger how the device of `row` ended; what became of the row, for the
    /// device's line ("row 3 is free again"). `recorded` is false when the ledger could not be
    /// told: the row then stays claimed.
    [[nodiscard]] std::string finish(const ClaimedRow& row, const DeviceEnd& end, bool& recorded);

    /// False once a claim found no free row, or a device ended with none left, until a device of
    /// this station gives one back.
    [[nodiscard]] bool anyFree() const { return m_anyFree; }
    /// The batch's rows per state: "rows of pins.csv in /var/lib/krn570config/ledger.sqlite: 1
    /// free, 4 done".
    [[nodiscard]] std::string summary();
    [[nodiscard]] std::string name() const { return m_ledger->name(); }
    /// Waits for the ledger end soon after `stopping` turns true.
    void stopWhen(std::function<bool()> stopping) { m_ledger->stopWhen(std::move(stopping)); }

private:
    std::unique_ptr<Ledger> m_ledger;
    std::string m_batch;
    std::string m_source;
    ConfigFields m_base;
    bool m_anyFree = true;
};

} // namespace krn::cli
