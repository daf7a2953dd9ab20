#include "provision/PortWatch.h"

namespace krn::cli {

// Ports that appear are not watched on Windows yet: `provision --watch` says so before any
// device is touched, and `provision --port COMn` works as on Linux.
std::unique_ptr<PortWatch> PortWatch::start(const std::vector<WatchedDirectory>& directories,
                                            bool mayBeAbsent, std::string& error) {
    (void)directories;
    (void)mayBeAbsent;
    error = "watching for new ports (--watch) is not available on Windows yet; name the ports "
            "with --port";
    return nullptr;
}

PortWatch::~PortWatch() = default;

std::vector<std::string> PortWatch::arrivals() {
    return {};
}

std::optional<std::chrono::milliseconds> PortWatch::untilDue() const {
    return std::nullopt;
}

} // namespace krn::cli
