/*
 * Stores each row state under a lowercase name and reads it back, and keeps one table of which
 * states each change leaves and may end in. Every change query looks its change up in that table
 * and searches the matching span.
 */
#include "provision/ledger/RowState.h"

#include <algorithm>

namespace krn::cli {
namespace {

// The written model of a row's life: which states each change leaves and where it may end.
struct Transition {
    RowChange change;
    std::span<const RowState> from;
    std::span<const RowState> to;
    std::string_view name;
};

constexpr std::array kFree{RowState::Free};
constexpr std::array kClaimed{RowState::Claimed};
constexpr std::array kClaimedOrSpent{RowState::Claimed, RowState::Spent};
// A done row's device holds its values: it never leaves done.
constexpr std::array kNotDone{RowState::Free, RowState::Claimed, RowState::Spent};
// Finish may end in any of these, including free again, so a device that failed before its values
// went out returns its row to the stock.
constexpr std::array kEnds{RowState::Done, RowState::Spent, RowState::Free};
constexpr std::array kRetired{RowState::Retired};
constexpr std::array kClosed{RowState::Done, RowState::Spent};

// Every RowChange needs an entry here, because transition() uses find's result without checking it
// against end.
constexpr std::array kTransitions{
    Transition{RowChange::Claim, kFree, kClaimed, "claimed"},
    Transition{RowChange::Finish, kClaimed, kEnds, "finished"},
    Transition{RowChange::Release, kClaimedOrSpent, kFree, "released"},
    Transition{RowChange::Retire, kNotDone, kRetired, "retired"},
    Transition{RowChange::Close, kClaimed, kClosed, "closed"},
};

const Transition& transition(RowChange change) {
    return *std::ranges::find(kTransitions, change, &Transition::change);
}

} // namespace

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
    case RowState::Retired:
        return "retired";
    }
    // Only a value outside the enum gets here, and it reads as "free".
    return "free";
}

// The match is exact and case-sensitive, so "Free" gives nullopt.
std::optional<RowState> rowStateByName(std::string_view name) {
    for (const RowState state : kRowStates) {
        if (rowStateName(state) == name) {
            return state;
        }
    }
    return std::nullopt;
}

std::string rowStateNames() {
    std::string text;
    for (const RowState state : kRowStates) {
        // The separator goes in only once text holds a name, so Free then Claimed gives "free,
        // claimed".
        text += (text.empty() ? "" : ", ") + std::string(rowStateName(state));
    }
    return text;
}

std::span<const RowState> rowChangeFrom(RowChange change) {
    return transition(change).from;
}

bool rowChangeEndsIn(RowChange change, RowState to) {
    return std::ranges::find(transition(change).to, to) != transition(change).to.end();
}

// For example, Release leaves Spent, so rowChangeLeaves(Release, Spent) is true, while
// rowChangeEndsIn(Close, Free) is false.
bool rowChangeLeaves(RowChange change, RowState from) {
    return std::ranges::find(transition(change).from, from) != transition(change).from.end();
}

std::string_view rowChangeName(RowChange change) {
    return transition(change).name;
}

} // namespace krn::cli
