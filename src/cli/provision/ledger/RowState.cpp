#include "provision/ledger/RowState.h"

namespace krn::cli {

std::string_view rowStateName(RowState state) {
    switch (state) {
    case RowState::Free:
        return "free";
    case RowState::Claimed:
        return "claimed";
    case RowState::Done:
        return "done";
    case RowState::Spent:
        return "spent";
    }
    return "free";
}

std::optional<RowState> rowStateByName(std::string_view name) {
    for (const RowState state : kRowStates) {
        if (rowStateName(state) == name) {
            return state;
        }
    }
    return std::nullopt;
}

} // namespace krn::cli
