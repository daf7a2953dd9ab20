/*
 * Reads the Linux /proc files for one process or the whole machine: CPU time used, busy time, load
 * average, and current thread and descriptor counts. Each call reads afresh. A file that cannot be
 * opened or parsed leaves the value at 0.
 */
#include "ProcessCost.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace krn::bench {

namespace {

std::string procPath(pid_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

} // namespace

double processCpuSeconds(pid_t pid) {
    // The first field of schedstat is the process's time on a CPU, in nanoseconds.
    std::ifstream in(procPath(pid, "schedstat"));
    unsigned long long runNanoseconds = 0;
    in >> runNanoseconds;
    return static_cast<double>(runNanoseconds) * 1e-9;
}

// Only the first line, the total over all cores, is read.
double machineBusySeconds() {
    // cpu  user nice system idle iowait irq softirq steal ...
    std::ifstream in("/proc/stat");
    std::string label;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0,
                       steal = 0;
    in >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    // Idle and iowait are left out; what remains is divided by clock ticks a second to give
    // seconds.
    const auto busy = user + nice + system + irq + softirq + steal;
    return static_cast<double>(busy) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double oneMinute = 0;
    in >> oneMinute;
    return oneMinute;
}

ProcessHoldings processHoldings(pid_t pid) {
    ProcessHoldings holdings;
    std::ifstream status(procPath(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) {
            // The text after the 8-character "Threads:" prefix is parsed, and stoi skips the tab
            // before the number.
            holdings.threads = std::stoi(line.substr(8));
        }
    }
    std::error_code error;
    // Each entry under fd is one open descriptor; an error ends the count, so a vanished process
    // gives 0 or a partial count.
    for (std::filesystem::directory_iterator it(procPath(pid, "fd"), error), end;
         !error && it != end; it.increment(error)) {
        ++holdings.descriptors;
    }
    return holdings;
}

} // namespace krn::bench
