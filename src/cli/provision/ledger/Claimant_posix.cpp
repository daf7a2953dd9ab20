#include "provision/ledger/Claimant.h"

#include <array>
#include <unistd.h>

namespace krn::cli {

Claimant Claimant::thisProcess(std::string port, std::string byId) {
    std::array<char, 256> host{};
    if (gethostname(host.data(), host.size() - 1) != 0) {
        host[0] = '\0';
    }
    return {host.data(), static_cast<std::int64_t>(getpid()), std::move(port), std::move(byId)};
}

} // namespace krn::cli
