/*
 * Starts the emulators one after another as child processes given --baud. The first line each
 * prints within 10 seconds is taken as its terminal path; a missing or empty line throws, naming
 * the emulator by its 1-based number. ports and cpuSeconds use the first count emulators in start
 * order, summing processCpuSeconds over their pids.
 */
#include "EmulatorFleet.h"

#include "ProcessCost.h"

#include <stdexcept>

namespace krn::bench {

EmulatorFleet::EmulatorFleet(const std::string& program, int count, int rate) {
    for (int i = 0; i < count; ++i) {
        auto sim = std::make_unique<test::ChildProcess>(
            program, std::vector<std::string>{"--baud", std::to_string(rate)});
        const auto path = sim->readLine(std::chrono::seconds(10));
        if (!path || path->empty()) {
            throw std::runtime_error("emulator " + std::to_string(i + 1) +
                                     " did not report its terminal");
        }
        m_ports.push_back(*path);
        m_sims.push_back(std::move(sim));
    }
}

std::vector<std::string> EmulatorFleet::ports(int count) const {
    return {m_ports.begin(), m_ports.begin() + count};
}

double EmulatorFleet::cpuSeconds(int count) const {
    double total = 0;
    for (int i = 0; i < count; ++i) {
        total += processCpuSeconds(m_sims[static_cast<std::size_t>(i)]->pid());
    }
    return total;
}

} // namespace krn::bench
