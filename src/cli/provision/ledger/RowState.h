#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace krn::cli {

/// Where a row of a ledger is in its life. A row is free until a station claims it for a device;
/// it is done when the device was written and verified, spent when its device failed after the
/// values had begun to leave (the device may hold them). A claimed row whose station died stays
/// claimed until an operator releases it.
enum class RowState { Free, Claimed, Done, Spent };

inline constexpr std::array kRowStates{RowState::Free, RowState::Claimed, RowState::Done,
                                       RowState::Spent};

/// The state as the ledger stores it and people type it: "free", "claimed", "done", "spent".
[[nodiscard]] std::string_view rowStateName(RowState state);
[[nodiscard]] std::optional<RowState> rowStateByName(std::string_view name);

} // namespace krn::cli
