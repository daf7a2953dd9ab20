/*
 * Draws rows from the ledger for one station and writes back what became of each. claim() takes a
 * free row of the batch under this process's claimant, and settingsWith() lays that row's named
 * fields over the base settings. finish() turns a device's end into a row state and records it.
 * Ends the ledger could not reach are kept in m_unrecorded, and retry() sends them again in their
 * original order. claim, finish and retry share m_anyFree, which tells the station whether rows
 * may remain.
 */
#include "provision/station/StationRows.h"

#include "device/StoredSettings.h"
#include "files/FieldText.h"
#include "ports/PortPaths.h"
#include "provision/records/ValuesFile.h"

namespace krn::cli {

StationRows::StationRows(std::unique_ptr<Ledger> ledger, std::string batch, std::string keyField,
                         std::string source, ConfigFields base)
    : m_ledger(std::move(ledger))
    , m_batch(std::move(batch))
    , m_keyField(std::move(keyField))
    , m_source(std::move(source))
    , m_base(std::move(base)) {}

std::optional<ClaimedRow> StationRows::claim(const std::string& port, std::string& problem) {
    problem.clear();
    std::optional<LedgerEntry> entry;
    // A false return means the ledger itself failed, not that it has no free row; the ledger's own
    // message in problem gets a prefix so the two cases read differently.
    if (!m_ledger->claim(Claimant::thisProcess(port, byIdNameOf(port)), entry, problem, m_batch)) {
        problem = "the ledger cannot be used: " + problem;
        return std::nullopt;
    }
    // The ledger answered but had no row for us: problem is still empty from the clear above,
    // which is how callers tell "none free" apart from a failure.
    if (!entry) {
        m_anyFree = false;
        return std::nullopt;
    }
    const auto settings = settingsWith(*entry, problem);
    if (!settings) {
        return std::nullopt; // the claim stays for an operator to see
    }
    return ClaimedRow{*entry, *settings};
}

std::optional<ConfigFields> StationRows::settingsWith(const LedgerEntry& entry,
                                                      std::string& problem) const {
    std::vector<Field> fields;
    // Names are resolved in the row's order, and a single unknown one rejects the whole row rather
    // than applying only part of it.
    for (const std::string& name : entry.fields) {
        const auto field = fieldByName(name);
        if (!field) {
            // Checked when its file came in: the ledger was edited by hand.
            problem = m_ledger->name() + ": row " + std::to_string(entry.number) +
                      " names the unknown field '" + name + "' (edited by hand?)";
            return std::nullopt;
        }
        fields.push_back(*field);
    }
    return ValuesFile::applied(fields, entry.values, m_base);
}

std::optional<StationRows::HeldRow> StationRows::doneRowHeld(const ConfigFields& held,
                                                             std::string& problem) {
    problem.clear();
    const auto keyField = fieldByName(m_keyField);
    // With no known key column, or settings that leave it empty, key is empty and the ledger is
    // never asked.
    const std::string key = keyField ? FieldText::value(held, *keyField) : std::string();
    std::optional<LedgerEntry> entry;
    // Each test maps a mismatch to nothing: the ledger failed (row() set problem), no row has that
    // key, the row is not Done, or it was recorded under another key column.
    if (key.empty() || !m_ledger->row(key, m_batch, entry, problem) || !entry ||
        entry->state != RowState::Done || entry->keyField != m_keyField) {
        return std::nullopt;
    }
    const auto settings = settingsWith(*entry, problem);
    if (!settings) {
        return std::nullopt;
    }
    // The row's settings pass through asStoredByDevice before they are compared with what the
    // device holds.
    return HeldRow{*entry, differingFields(asStoredByDevice(*settings), held)};
}

namespace {

std::string rowText(const ClaimedRow& row) {
    return "row " + std::to_string(row.entry.number);
}

// What a row became, for its device's line.
std::string fateOf(const ClaimedRow& row, RowState state) {
    switch (state) {
    case RowState::Free:
        return rowText(row) + " is free again";
    case RowState::Spent:
        return rowText(row) + " is spent: the device may hold its values";
    default:
        return rowText(row);
    }
}

} // namespace

std::string StationRows::finish(const std::string& port, const ClaimedRow& row,
                                const DeviceEnd& end, Ledger::Finished& finished) {
    // Success wins over everything else. A failure after payloadBegan gives Spent, because values
    // may already be on the device. A failure before it gives Free, so the row can be claimed
    // again.
    const RowState state = end.succeeded      ? RowState::Done
                           : end.payloadBegan ? RowState::Spent
                                              : RowState::Free;
    const std::string detail = end.succeeded ? "" : end.failure;
    std::string error;
    finished = m_ledger->finish(row.entry, state, detail, error);
    // The state and detail are kept together with the port, so retry() sends exactly this end
    // later; until then the ledger still shows the row as claimed.
    if (finished == Ledger::Finished::Unreached) {
        // What became of the device is known; the ledger hears it when it answers again.
        m_unrecorded.push_back({port, row, state, detail});
        return rowText(row) + ", which stays claimed for now (" + error + "): that it is " +
               std::string(rowStateName(state)) + " is written once the ledger answers";
    }
    if (finished == Ledger::Finished::Refused) {
        return rowText(row) + " stays claimed: " + error;
    }
    // A station that used the last row ends; one that cannot tell goes on trying.
    bool free = true;
    // Trace: if the query succeeds with free false, m_anyFree becomes false; if the query fails,
    // m_anyFree is true whatever free holds, since free starts true.
    m_anyFree = !m_ledger->anyFree(free, error, m_batch) || free;
    return fateOf(row, state);
}

std::vector<std::pair<std::string, std::string>> StationRows::retry() {
    std::vector<std::pair<std::string, std::string>> told;
    std::vector<Unrecorded> still;
    for (Unrecorded& one : m_unrecorded) {
        std::string error;
        // Once the ledger failed again, the rest wait for the next try.
        const Ledger::Finished finished =
            still.empty() ? m_ledger->finish(one.row.entry, one.end, one.detail, error)
                          : Ledger::Finished::Unreached;
        if (finished == Ledger::Finished::Unreached) {
            still.push_back(std::move(one));
            continue;
        }
        // Refused ends also leave m_unrecorded: they are reported with the ledger's error and
        // never resent.
        told.emplace_back(one.port, finished == Ledger::Finished::Recorded
                                        ? "the ledger answers again: " + fateOf(one.row, one.end)
                                        : rowText(one.row) + " stays claimed: " + error);
    }
    m_unrecorded = std::move(still);
    if (!told.empty()) {
        m_anyFree = true; // a row may have come free; the next claim tells
    }
    return told;
}

bool StationRows::beatIfDue() {
    const auto now = std::chrono::steady_clock::now();
    // m_lastBeat starts at the clock's epoch, so the first call normally sends a heartbeat.
    if (now - m_lastBeat < std::chrono::seconds(kHeartbeatSeconds)) {
        return true;
    }
    std::string error;
    if (!m_ledger->heartbeat(Claimant::thisProcess(), error)) {
        // m_lastBeat is left unchanged on failure, so the next call tries again at once instead of
        // waiting a full interval.
        return false;
    }
    m_lastBeat = now;
    return true;
}

std::string StationRows::summary() {
    std::map<RowState, std::size_t> counts;
    std::string error;
    if (!m_ledger->counts(counts, error, m_batch)) {
        return "the rows cannot be counted: " + error;
    }
    std::string text = "rows of " + m_source + " in " + m_ledger->name() + ": ";
    for (const RowState state : kRowStates) {
        // Free is listed even when its count is zero, and without a leading comma; any other state
        // appears only when its count is above zero, after ", ".
        if (counts[state] > 0 || state == RowState::Free) {
            text += (state == RowState::Free ? "" : ", ") + std::to_string(counts[state]) + " " +
                    std::string(rowStateName(state));
        }
    }
    return text;
}

} // namespace krn::cli
