#pragma once

#include <cstdint>
#include <string>

namespace krn::cli {

/// Whether the process of a claim still runs: known only for a process on this machine.
enum class ClaimantLife { Alive, Gone, Unknown };

/// Who claims a row, or does anything else to the ledger: the station's machine and process,
/// and for a device the port it is on.
struct Claimant {
    std::string host;
    std::int64_t pid = 0;
    std::string port;
    std::string byId; ///< the /dev/serial/by-id name of the port; empty when it has none

    /// This process on this machine, at `port`.
    [[nodiscard]] static Claimant thisProcess(std::string port = {}, std::string byId = {});

    /// Whether its process still runs; Unknown on another machine. A process id that the system
    /// gave to another process since counts as alive: the safe side for a row.
    [[nodiscard]] ClaimantLife life() const;
    /// "alive", "gone", "unknown (on another host)", for a listing.
    [[nodiscard]] static const char* lifeName(ClaimantLife life);
};

} // namespace krn::cli
