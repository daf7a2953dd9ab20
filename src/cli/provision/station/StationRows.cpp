#include "provision/station/StationRows.h"

#include "ports/PortPaths.h"
#include "provision/records/ValuesFile.h"

namespace krn::cli {

StationRows::StationRows(std::unique_ptr<Ledger> ledger, std::string batch, std::string source,
                         ConfigFields base)
    : m_ledger(std::move(ledger))
    , m_batch(std::move(batch))
    , m_source(std::move(source))
    , m_base(std::move(base)) {}

std::optional<ClaimedRow> StationRows::claim(const std::string& port, std::string& problem) {
    problem.clear();
    std::optional<LedgerEntry> entry;
    if (!m_ledger->claim(Claimant::thisProcess(port, byIdNameOf(port)), entry, problem, m_batch)) {
        problem = "the ledger cannot be used: " + problem;
        return std::nullopt;
    }
    if (!entry) {
        m_anyFree = false;
        return std::nullopt;
    }
    std::vector<Field> fields;
    for (const std::string& name : entry->fields) {
        const auto field = fieldByName(name);
        if (!field) {
            // Checked when its file came in: the ledger was edited by hand. The claim stays for
            // an operator to see.
            problem = m_ledger->name() + ": row " + std::to_string(entry->number) +
                      " names the unknown field '" + name + "' (edited by hand?)";
            return std::nullopt;
        }
        fields.push_back(*field);
    }
    ClaimedRow row{*entry, ValuesFile::applied(fields, entry->values, m_base)};
    return row;
}

std::string StationRows::finish(const ClaimedRow& row, const DeviceEnd& end, bool& recorded) {
    const RowState state = end.succeeded      ? RowState::Done
                           : end.payloadBegan ? RowState::Spent
                                              : RowState::Free;
    const std::string rowText = "row " + std::to_string(row.entry.number);
    std::string error;
    recorded = m_ledger->finish(row.entry, state, end.succeeded ? "" : end.failure, error);
    if (!recorded) {
        return rowText + " stays claimed: " + error;
    }
    // A station that used the last row ends; one that cannot tell goes on trying.
    bool free = true;
    m_anyFree = !m_ledger->anyFree(free, error, m_batch) || free;
    switch (state) {
    case RowState::Free:
        return rowText + " is free again";
    case RowState::Spent:
        return rowText + " is spent: the device may hold its values";
    default:
        return rowText;
    }
}

std::string StationRows::summary() {
    std::map<RowState, std::size_t> counts;
    std::string error;
    if (!m_ledger->counts(counts, error, m_batch)) {
        return "the rows cannot be counted: " + error;
    }
    std::string text = "rows of " + m_source + " in " + m_ledger->name() + ": ";
    for (const RowState state : kRowStates) {
        if (counts[state] > 0 || state == RowState::Free) {
            text += (state == RowState::Free ? "" : ", ") + std::to_string(counts[state]) + " " +
                    std::string(rowStateName(state));
        }
    }
    return text;
}

} // namespace krn::cli
