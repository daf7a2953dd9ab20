#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace krn::cli {

/// Where a row of a ledger is in its life. A row is free until a station claims it for a device;
/// it is done when the device was written and verified, spent when its device failed after the
/// values had begun to leave (the device may hold them). A claimed row whose station died stays
/// claimed until an operator releases or closes it. A retired row never goes out: its file no
/// longer has it, or the operator took it out of the stock.
enum class RowState { Free, Claimed, Done, Spent, Retired };

inline constexpr std::array kRowStates{RowState::Free, RowState::Claimed, RowState::Done,
                                       RowState::Spent, RowState::Retired};

/// The state as the ledger stores it and people type it: "free", "claimed", "done", "spent",
/// "retired".
[[nodiscard]] std::string_view rowStateName(RowState state);
[[nodiscard]] std::optional<RowState> rowStateByName(std::string_view name);
/// Every state's name, for messages: "free, claimed, done, spent, retired".
[[nodiscard]] std::string rowStateNames();

/// The ways a row's state changes; each one leaves only the states that rowChangeFrom() names,
/// and every statement that changes a row says so in its WHERE, so that two changes that race
/// (a station that finishes a row, an operator who releases it) never undo one another.
enum class RowChange {
    Claim,   ///< a station takes a free row for a device
    Finish,  ///< the station tells how the device ended: done, spent, or free again
    Release, ///< an operator gives a claimed or spent row back
    Retire,  ///< an operator takes a row that did not reach a device out of the stock
    Close,   ///< an operator ends a stuck claim as done or spent, having read the device
};

/// The states that `change` leaves.
[[nodiscard]] std::span<const RowState> rowChangeFrom(RowChange change);
/// Whether `change` may end in `to`.
[[nodiscard]] bool rowChangeEndsIn(RowChange change, RowState to);
/// Whether `change` may take a row that is in `from`.
[[nodiscard]] bool rowChangeLeaves(RowChange change, RowState from);
/// The name of the change, for the history and messages: "claimed", "released"...
[[nodiscard]] std::string_view rowChangeName(RowChange change);

} // namespace krn::cli
