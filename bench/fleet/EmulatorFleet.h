#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace krn::bench {

/// Emulated devices, each a krn570sim of its own on a pseudo-terminal, started once and used by
/// every run. Ended with the object.
class EmulatorFleet {
public:
    /// Starts `count` emulators of `program` paced at `rate` bit/s; throws std::runtime_error
    /// when one does not come up (the system may have run out of pseudo-terminals).
    EmulatorFleet(const std::string& program, int count, int rate);

    /// The terminal paths of the first `count` devices.
    [[nodiscard]] std::vector<std::string> ports(int count) const;

    /// The CPU time that the first `count` emulators have used so far, in seconds.
    [[nodiscard]] double cpuSeconds(int count) const;

    /// The CPU time that every emulator has used so far, in seconds.
    [[nodiscard]] double cpuSeconds() const { return cpuSeconds(static_cast<int>(m_sims.size())); }

private:
    std::vector<std::unique_ptr<test::ChildProcess>> m_sims;
    std::vector<std::string> m_ports;
};

} // namespace krn::bench
