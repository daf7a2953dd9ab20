#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace krn::cli {

/// Whether the station of a claim may still be at work. Unknown only for a claim made by an
/// earlier krn570ctl on another host, which left no heartbeat.
enum class ClaimantLife { Alive, Gone, Unknown };

/// Who claims a row, or does anything else to the ledger: the station's run, machine and
/// process, and for a device the port it is on.
struct Claimant {
    std::string host;
    std::int64_t pid = 0;
    std::string port;
    std::string byId; ///< the /dev/serial/by-id name of the port; empty when it has none
    /// The station's run: a random id of its own, so that a claim is told from one of another
    /// run that got the same host name and process id (a bench cloned from one disk image, a
    /// process id reused). Empty for a claim of an earlier krn570ctl.
    std::string station{};
    /// The machine's id (/etc/machine-id) and the process's PID namespace; empty where the
    /// system has no such id.
    std::string machine{};
    std::string started{}; ///< when the process started, as the system counts; empty: unknown

    /// This process on this machine, at `port`.
    [[nodiscard]] static Claimant thisProcess(std::string port = {}, std::string byId = {});
    /// This run's random id, the same for every claim it makes.
    [[nodiscard]] static const std::string& runId();
    /// When the process `pid` of this machine started, as thisProcess() records it; empty when
    /// it does not run or the system does not say.
    [[nodiscard]] static std::string processStarted(std::int64_t pid);
};

/// Whether a claim's station may be alive, and why, for a listing and a refusal.
struct ClaimantLiveness {
    ClaimantLife life = ClaimantLife::Unknown;
    std::string why; ///< "pid 4711 runs on this host", "no heartbeat from bench-2 for 5 min"
};

/// A station refreshes its heartbeat this often while it holds claims...
inline constexpr std::int64_t kHeartbeatSeconds = 10;
/// ...and one whose heartbeat is older than this is taken to be gone: several beats missed,
/// with room for the clocks of two hosts that disagree a little.
inline constexpr std::int64_t kHeartbeatLimitSeconds = 90;

/// Whether the station of `claimant` may be alive. Here (this host name, machine and PID
/// namespace): its process runs, the same process by its start. Elsewhere: its heartbeat
/// (`heartbeatAge` seconds ago; nothing when the ledger holds none) is younger than the limit.
/// A process id that the system gave to another process since, with no start to tell them
/// apart, counts as alive: the safe side.
[[nodiscard]] ClaimantLiveness livenessOf(const Claimant& claimant,
                                          std::optional<std::int64_t> heartbeatAge);
/// "alive", "gone", "unknown", for a listing.
[[nodiscard]] const char* lifeName(ClaimantLife life);

} // namespace krn::cli
