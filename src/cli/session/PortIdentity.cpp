/*
 * Compares the keys that the platform's of() builds. It also uses them to refuse a port list in
 * which one device appears twice, checking each name against every earlier one.
 */
#include "session/PortIdentity.h"

namespace krn::cli {

bool PortIdentity::sameDevice(const PortIdentity& other) const {
    return m_device == other.m_device;
}

bool PortIdentity::sameNode(const PortIdentity& other) const {
    return m_node == other.m_node;
}

std::optional<std::string> sameDeviceTwice(const std::vector<std::string>& ports) {
    std::vector<std::pair<const std::string*, PortIdentity>> seen;
    for (const std::string& port : ports) {
        const auto identity = PortIdentity::of(port);
        // A name that resolves to nothing is left for its open to report.
        if (!identity) {
            continue;
        }
        for (const auto& [name, earlier] : seen) {
            if (earlier.sameDevice(*identity)) {
                // The same spelling twice, or two names of one device such as /dev/ttyUSB0 and a
                // by-id link to it, each get their own message.
                return *name == port
                           ? port + " is named twice; name each device once"
                           : *name + " and " + port + " are the same device; name each device once";
            }
        }
        seen.emplace_back(&port, *identity);
    }
    return std::nullopt;
}

} // namespace krn::cli
