// A COM port is known by its name: "com5", "COM5" and "\\.\COM5" are one port.
#include "session/PortIdentity.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace krn::cli {

std::optional<PortIdentity> PortIdentity::of(const std::string& name) {
    std::string_view bare = name;
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (bare.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
        bare.remove_prefix(kDevicePrefix.size());
    }
    if (bare.empty()) {
        return std::nullopt;
    }
    PortIdentity identity;
    identity.m_name.assign(bare);
    std::transform(identity.m_name.begin(), identity.m_name.end(), identity.m_name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return identity;
}

bool PortIdentity::sameDevice(const PortIdentity& other) const {
    return m_name == other.m_name;
}

bool PortIdentity::sameNode(const PortIdentity& other) const {
    return sameDevice(other);
}

} // namespace krn::cli
