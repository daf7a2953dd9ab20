/*
 * Checks the device work state machine through its public table: deviceWorkFrom names the states
 * each change may leave, deviceWorkAfter gives the next state or nothing, and deviceWorkBusy and
 * deviceWorkHoldsPort classify states. A small graph search over every listed change shows that
 * each state can get back to Idle and that Idle reaches all of them. The three tests cover the
 * allowed source states of each change, one walk through an operation, and what a lost line does.
 */
#include "device/DeviceWork.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace krn::gui {
namespace {

// The nine changes the searches and tests try from each state; a change left out here would go
// untested and unexplored by reachable().
constexpr std::array kChanges{DeviceWorkChange::Connect,    DeviceWorkChange::Ready,
                              DeviceWorkChange::NotReady,   DeviceWorkChange::Start,
                              DeviceWorkChange::Settle,     DeviceWorkChange::Settled,
                              DeviceWorkChange::End,        DeviceWorkChange::Disconnect,
                              DeviceWorkChange::Lose};

/// The states that `from` reaches by any number of changes.
std::set<DeviceWork> reachable(DeviceWork from) {
    std::set<DeviceWork> seen{from};
    std::vector<DeviceWork> open{from};
    while (!open.empty()) {
        const DeviceWork at = open.back();
        open.pop_back();
        for (const DeviceWorkChange change : kChanges) {
            // The insert's second member is false for a state already seen, so each state is
            // queued at most once and the search ends even though the graph has cycles.
            if (const auto next = deviceWorkAfter(at, change); next && seen.insert(*next).second) {
                open.push_back(*next);
            }
        }
    }
    return seen;
}

TEST(DeviceWork, AChangeHappensOnlyFromTheStatesItLeaves) {
    for (const DeviceWorkChange change : kChanges) {
        // The list of states that this change may leave; the inner loop demands that
        // deviceWorkAfter succeeds exactly for those and fails for every other state.
        const auto from = deviceWorkFrom(change);
        for (const DeviceWork work : kDeviceWorks) {
            SCOPED_TRACE(std::string(deviceWorkChangeName(change)) + " from " +
                         std::string(deviceWorkName(work)));
            const bool leaves = std::ranges::find(from, work) != from.end();
            EXPECT_EQ(deviceWorkAfter(work, change).has_value(), leaves);
        }
    }
}

TEST(DeviceWork, AnOperationWaitsForAQuietLineWithinItsRunAndEveryEndGoesBackToConnected) {
    struct Step {
        DeviceWorkChange change;
        DeviceWork to;
    };
    const Step walk[] = {
        {DeviceWorkChange::Connect, DeviceWork::Connecting},
        {DeviceWorkChange::Ready, DeviceWork::Connected},
        {DeviceWorkChange::Start, DeviceWork::Running},
        {DeviceWorkChange::Settle, DeviceWork::Draining},
        {DeviceWorkChange::Settled, DeviceWork::Running},
        {DeviceWorkChange::Settle, DeviceWork::Draining},
        {DeviceWorkChange::End, DeviceWork::Connected}, // a cancel during the wait
        {DeviceWorkChange::Disconnect, DeviceWork::Idle},
    };
    DeviceWork work = DeviceWork::Idle;
    for (const Step& step : walk) {
        // Each step starts from the state the previous one produced, so the whole walk must hold
        // in order, starting from Idle.
        const auto next = deviceWorkAfter(work, step.change);
        ASSERT_TRUE(next.has_value()) << deviceWorkChangeName(step.change);
        EXPECT_EQ(*next, step.to);
        work = *next;
    }
    // Nothing starts while something runs, and nobody disconnects under a running operation.
    for (const DeviceWork busy : {DeviceWork::Connecting, DeviceWork::Running,
                                  DeviceWork::Draining}) {
        EXPECT_TRUE(deviceWorkBusy(busy));
        EXPECT_FALSE(deviceWorkAfter(busy, DeviceWorkChange::Start).has_value());
        EXPECT_FALSE(deviceWorkAfter(busy, DeviceWorkChange::Disconnect).has_value());
        EXPECT_FALSE(deviceWorkAfter(busy, DeviceWorkChange::Connect).has_value());
    }
}

TEST(DeviceWork, ALostLineEndsEveryStateThatHoldsAPortAndNoStateIsADeadEnd) {
    for (const DeviceWork work : kDeviceWorks) {
        SCOPED_TRACE(deviceWorkName(work));
        EXPECT_EQ(deviceWorkAfter(work, DeviceWorkChange::Lose).has_value(),
                  deviceWorkHoldsPort(work));
        EXPECT_TRUE(reachable(work).contains(DeviceWork::Idle));
        // Idle reaching every state, together with every state reaching Idle, means no state can
        // be entered without a way back out.
        EXPECT_EQ(reachable(DeviceWork::Idle).size(), kDeviceWorks.size());
    }
}

} // namespace
} // namespace krn::gui
