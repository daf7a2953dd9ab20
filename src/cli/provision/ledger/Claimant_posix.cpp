#include "provision/ledger/Claimant.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace krn::cli {
namespace {

std::string firstLineOf(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The machine's id, and the PID namespace that this process's id means something in: a
// container, or a clone of the machine's disk image, has processes of its own.
std::string machineAndPidNamespace() {
    std::string machine = firstLineOf("/etc/machine-id");
    if (machine.empty()) {
        machine = firstLineOf("/var/lib/dbus/machine-id");
    }
    std::error_code error;
    const auto space = std::filesystem::read_symlink("/proc/self/ns/pid", error);
    return machine.empty() || error ? machine : machine + " " + space.string();
}

struct ThisRun {
    std::string machine = machineAndPidNamespace();
    std::string started = Claimant::processStarted(getpid());
};

} // namespace

Claimant Claimant::thisProcess(std::string port, std::string byId) {
    static const ThisRun run;
    std::array<char, 256> host{};
    if (gethostname(host.data(), host.size() - 1) != 0) {
        host[0] = '\0';
    }
    return {host.data(),     static_cast<std::int64_t>(getpid()), std::move(port),
            std::move(byId), runId(),                         run.machine,
            run.started};
}

// The 22nd field of /proc/PID/stat: the process's start, in clock ticks after the boot. The
// second field, the command's name in parentheses, may hold spaces: the count starts after it.
std::string Claimant::processStarted(std::int64_t pid) {
    const std::string stat = firstLineOf("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return fields ? field : std::string();
}

} // namespace krn::cli
