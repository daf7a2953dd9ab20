#pragma once

#include "ChildProcess.h"

#include <string>
#include <vector>

namespace krn::test {

/// The emulated device, krn570sim from this build, running for one test. The constructor
/// returns once the device is listening and its pseudo-terminal path is known; the destructor
/// ends it. Throws std::runtime_error when it does not come up (for example for a bad option).
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args = {});

    /// The terminal path that a host opens to reach the device.
    [[nodiscard]] const std::string& portPath() const { return m_portPath; }

    [[nodiscard]] ChildProcess& process() { return m_process; }

    /// The path of the simulator in this build.
    [[nodiscard]] static std::string programPath();

private:
    ChildProcess m_process;
    std::string m_portPath;
};

} // namespace krn::test
