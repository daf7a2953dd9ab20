#pragma once

#include <cstdint>
#include <string>

namespace krn::cli {

/// Who claims a row, or does anything else to the ledger: the station's machine and process,
/// and for a device the port it is on.
struct Claimant {
    std::string host;
    std::int64_t pid = 0;
    std::string port;
    std::string byId; ///< the /dev/serial/by-id name of the port; empty when it has none

    /// This process on this machine, at `port`.
    [[nodiscard]] static Claimant thisProcess(std::string port = {}, std::string byId = {});
};

} // namespace krn::cli
