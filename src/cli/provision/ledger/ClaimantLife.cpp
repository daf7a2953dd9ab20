#include "provision/ledger/Claimant.h"
#include "util/ProcessState.h"

namespace krn::cli {

ClaimantLife Claimant::life() const {
    if (pid <= 0 || host != thisProcess().host) {
        return ClaimantLife::Unknown;
    }
    return processEnded(pid) ? ClaimantLife::Gone : ClaimantLife::Alive;
}

const char* Claimant::lifeName(ClaimantLife life) {
    switch (life) {
    case ClaimantLife::Alive:
        return "alive";
    case ClaimantLife::Gone:
        return "gone";
    case ClaimantLife::Unknown:
        break;
    }
    return "unknown (another host)";
}

} // namespace krn::cli
