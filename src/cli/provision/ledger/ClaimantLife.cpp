#include "provision/ledger/Claimant.h"
#include "util/ProcessState.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace krn::cli {
namespace {

std::string age(std::int64_t seconds) {
    return seconds < 120 ? std::to_string(seconds) + " s" : std::to_string(seconds / 60) + " min";
}

// Whether `claimant` ran here, where its process can be looked at: the same host name (another
// UTS namespace of this machine is another host) and, where both have one, the same machine id
// and PID namespace (a bench cloned from this one's disk image has the host name).
bool onThisMachine(const Claimant& claimant, const Claimant& self) {
    return claimant.host == self.host &&
           (claimant.machine.empty() || self.machine.empty() || claimant.machine == self.machine);
}

} // namespace

const std::string& Claimant::runId() {
    static const std::string id = [] {
        std::random_device random;
        char text[17] = {};
        std::snprintf(text, sizeof text, "%08x%08x", random(), random());
        return std::string(text);
    }();
    return id;
}

ClaimantLiveness livenessOf(const Claimant& claimant, std::optional<std::int64_t> heartbeatAge) {
    const std::string pid = "pid " + std::to_string(claimant.pid);
    // Here the process itself tells: one that runs with the start recorded is the station; one
    // gone, or another process under its id, is not, whatever its last heartbeat said.
    if (claimant.pid > 0 && onThisMachine(claimant, Claimant::thisProcess())) {
        if (processEnded(claimant.pid)) {
            return {ClaimantLife::Gone, pid + " no longer runs on this host"};
        }
        const std::string started = Claimant::processStarted(claimant.pid);
        if (claimant.started.empty() || started.empty() || started == claimant.started) {
            return {ClaimantLife::Alive, pid + " runs on this host"};
        }
        return {ClaimantLife::Gone, pid + " on this host is another process now"};
    }
    if (heartbeatAge && *heartbeatAge < kHeartbeatLimitSeconds) {
        return {ClaimantLife::Alive, "its heartbeat came " +
                                         age(std::max<std::int64_t>(*heartbeatAge, 0)) +
                                         " ago from " + claimant.host};
    }
    if (heartbeatAge) {
        return {ClaimantLife::Gone,
                "no heartbeat from " + claimant.host + " for " + age(*heartbeatAge)};
    }
    return {ClaimantLife::Unknown, "on another host, and it left no heartbeat"};
}

const char* lifeName(ClaimantLife life) {
    switch (life) {
    case ClaimantLife::Alive:
        return "alive";
    case ClaimantLife::Gone:
        return "gone";
    case ClaimantLife::Unknown:
        break;
    }
    return "unknown";
}

} // namespace krn::cli
