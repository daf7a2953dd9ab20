/*
 * Starts the simulator from this build as a child and reads its first line of output, waiting up
 * to ten seconds, as the terminal path a host opens. A missing or empty line makes the constructor
 * throw.
 */
#include "SimProcess.h"

#include <stdexcept>

namespace krn::test {

namespace {
constexpr std::chrono::seconds kStartTimeout{10};
} // namespace

SimProcess::SimProcess(const std::vector<std::string>& args)
    : m_process(programPath(), args) {
    const auto line = m_process.readLine(kStartTimeout);
    if (!line || line->empty()) {
        throw std::runtime_error("krn570sim did not report its terminal");
    }
    m_portPath = *line;
}

std::string SimProcess::programPath() {
    return KRN_BUILD_DIR "/src/sim/krn570sim";
}

} // namespace krn::test
