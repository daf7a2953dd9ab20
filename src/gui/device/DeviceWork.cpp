/*
 * Encodes the form's device-work state machine as a constant table with one row per change, giving
 * the states it may leave, the state it reaches and its name. Every lookup here reads that table,
 * so each change needs its row.
 */
#include "DeviceWork.h"

#include <algorithm>

namespace krn::gui {
namespace {

// The written model of the form's device work: which states each change leaves and where it
// ends.
struct Transition {
    DeviceWorkChange change;
    std::span<const DeviceWork> from;
    DeviceWork to;
    std::string_view name;
};

constexpr std::array kIdle{DeviceWork::Idle};
constexpr std::array kConnecting{DeviceWork::Connecting};
constexpr std::array kConnected{DeviceWork::Connected};
constexpr std::array kRunning{DeviceWork::Running};
constexpr std::array kDraining{DeviceWork::Draining};
// A cancel, a failure or a line gone ends the wait for a quiet line with its operation.
constexpr std::array kRunningOrDraining{DeviceWork::Running, DeviceWork::Draining};
// Every state but Idle, so losing the line from any of them ends at Idle; a lose while idle may
// not happen.
constexpr std::array kHoldingALine{DeviceWork::Connecting, DeviceWork::Connected,
                                   DeviceWork::Running, DeviceWork::Draining};

constexpr std::array kTransitions{
    Transition{DeviceWorkChange::Connect, kIdle, DeviceWork::Connecting, "connect"},
    Transition{DeviceWorkChange::Ready, kConnecting, DeviceWork::Connected, "ready"},
    Transition{DeviceWorkChange::NotReady, kConnecting, DeviceWork::Idle, "not ready"},
    Transition{DeviceWorkChange::Start, kConnected, DeviceWork::Running, "start"},
    Transition{DeviceWorkChange::Settle, kRunning, DeviceWork::Draining, "settle"},
    Transition{DeviceWorkChange::Settled, kDraining, DeviceWork::Running, "settled"},
    Transition{DeviceWorkChange::End, kRunningOrDraining, DeviceWork::Connected, "end"},
    Transition{DeviceWorkChange::Disconnect, kConnected, DeviceWork::Idle, "disconnect"},
    Transition{DeviceWorkChange::Lose, kHoldingALine, DeviceWork::Idle, "lose"},
};

// Each of the nine changes has exactly one row, so the search by the change member lands on it
// whatever the rows' order.
const Transition& transition(DeviceWorkChange change) {
    return *std::ranges::find(kTransitions, change, &Transition::change);
}

} // namespace

std::string_view deviceWorkName(DeviceWork work) {
    switch (work) {
    case DeviceWork::Idle:
        return "idle";
    case DeviceWork::Connecting:
        return "connecting";
    case DeviceWork::Connected:
        return "connected";
    case DeviceWork::Running:
        return "running";
    case DeviceWork::Draining:
        return "draining";
    }
    // Reached only for a value outside the five enumerators, which then reads as idle.
    return "idle";
}

std::string_view deviceWorkChangeName(DeviceWorkChange change) {
    return transition(change).name;
}

std::span<const DeviceWork> deviceWorkFrom(DeviceWorkChange change) {
    return transition(change).from;
}

// Membership in the row's from list decides: Running or Draining with End gives Connected, while
// Idle with End matches nothing and gives no state.
std::optional<DeviceWork> deviceWorkAfter(DeviceWork from, DeviceWorkChange change) {
    const Transition& t = transition(change);
    if (std::ranges::find(t.from, from) == t.from.end()) {
        return std::nullopt;
    }
    return t.to;
}

bool deviceWorkHoldsPort(DeviceWork work) {
    return work != DeviceWork::Idle;
}

// Connected holds the port without being busy, the one state that is one and not the other.
bool deviceWorkBusy(DeviceWork work) {
    return work == DeviceWork::Connecting || work == DeviceWork::Running ||
           work == DeviceWork::Draining;
}

} // namespace krn::gui
