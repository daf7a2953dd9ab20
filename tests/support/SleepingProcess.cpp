#include "SleepingProcess.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace krn::test {

SleepingProcess::SleepingProcess()
    : m_process("/bin/sleep", {"600"}) {
    // posix_spawn returns once the child has left our memory, a moment before the new program
    // has taken its name.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::ifstream comm("/proc/" + std::to_string(pid()) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "sleep") {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("/bin/sleep did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SleepingProcess::end() {
    m_process.signal(SIGKILL);
    (void)m_process.wait(std::chrono::seconds(5));
}

} // namespace krn::test
