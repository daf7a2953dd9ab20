#include "ports/PortPaths.h"
#include "session/PortIdentity.h"

namespace krn::cli {

// A COM port has no node to tell appearances apart: its name is device and node at once.
std::optional<PortIdentity> PortIdentity::of(const std::string& name) {
    std::string key = comPortKey(name);
    if (key.empty()) {
        return std::nullopt;
    }
    return PortIdentity(key, key);
}

} // namespace krn::cli
