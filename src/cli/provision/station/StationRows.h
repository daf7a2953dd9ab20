#pragma once

#include "provision/ledger/Ledger.h"
#include "settings/ConfigFields.h"

#include <chrono>
#include <memory>
#include <utility>
#include <vector>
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
    /// Rows of `batch` in `ledger` (the keys of the values file `source`, in its column
    /// `keyField`) over `base`.
    StationRows(std::unique_ptr<Ledger> ledger, std::string batch, std::string keyField,
                std::string source, ConfigFields base);

    /// Claims a row for the device on `port`. Nothing and an empty `problem` when no row is free;
    /// nothing and `problem` saying why when the ledger cannot be used.
    [[nodiscard]] std::optional<ClaimedRow> claim(const std::string& port, std::string& problem);
    /// A done row of the batch that a device's settings carry.
    struct HeldRow {
        LedgerEntry entry;
        /// The settings in which the device differs from what a station writes with that row
        /// ("FtpServer, ApnServer"); empty when it holds all of it.
        std::string differing;
    };
    /// The row of the batch whose key the device's settings `held` carry in the key column, when
    /// the ledger records it as done. Nothing when they carry no key of the batch, its row is
    /// not done, or the ledger cannot tell (then `problem` says why).
    [[nodiscard]] std::optional<HeldRow> doneRowHeld(const ConfigFields& held,
                                                     std::string& problem);
    /// The column of the values file that names each row.
    [[nodiscard]] const std::string& keyField() const { return m_keyField; }

    /// Tells the ledger how the device of `row` (on `port`) ended; what became of the row, for
    /// the device's line ("row 3 is free again"). Unless `finished` is Recorded the row stays
    /// claimed; when the ledger did not answer (Unreached), the end is kept and told again by
    /// retry().
    [[nodiscard]] std::string finish(const std::string& port, const ClaimedRow& row,
                                     const DeviceEnd& end, Ledger::Finished& finished);
    /// An end that the ledger did not take, and what it is.
    struct Unrecorded {
        std::string port;
        ClaimedRow row;
        RowState end = RowState::Free;
        std::string detail;
    };
    /// Tells the ledger again the ends it did not take; those it now took, with their lines.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> retry();
    /// The ends that the ledger has not taken yet.
    [[nodiscard]] const std::vector<Unrecorded>& unrecorded() const { return m_unrecorded; }
    /// Refreshes this station's heartbeat in the ledger when it is due; false when the ledger
    /// did not answer.
    bool beatIfDue();

    /// False once a claim found no free row, or a device ended with none left, until a device of
    /// this station gives one back.
    [[nodiscard]] bool anyFree() const { return m_anyFree; }
    /// The batch's rows per state: "rows of pins.csv in /var/lib/krn570config/ledger.sqlite: 1
    /// free, 4 done".
    [[nodiscard]] std::string summary();
    [[nodiscard]] std::string name() const { return m_ledger->name(); }
    /// Waits for the ledger end soon after `stopping` turns true.
    void stopWhen(std::function<bool()> stopping) { m_ledger->stopWhen(std::move(stopping)); }
    /// Where a wait for the ledger that lasts says what it waits for.
    void tellWaitsTo(std::function<void(const std::string&)> tell) {
        m_ledger->tellWaitsTo(std::move(tell));
    }

private:
    /// What a device gets with `entry`: the base with the row's values over it.
    [[nodiscard]] std::optional<ConfigFields> settingsWith(const LedgerEntry& entry,
                                                           std::string& problem) const;

    std::unique_ptr<Ledger> m_ledger;
    std::string m_batch;
    std::string m_keyField;
    std::string m_source;
    ConfigFields m_base;
    bool m_anyFree = true;
    std::vector<Unrecorded> m_unrecorded;
    std::chrono::steady_clock::time_point m_lastBeat{};
};

} // namespace krn::cli
