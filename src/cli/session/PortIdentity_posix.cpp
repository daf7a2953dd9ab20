#include "session/PortIdentity.h"

#include <sys/stat.h>

namespace krn::cli {

std::optional<PortIdentity> PortIdentity::of(const std::string& name) {
    struct stat node {};
    if (::stat(name.c_str(), &node) != 0) {
        return std::nullopt;
    }
    PortIdentity identity;
    identity.m_deviceNode = S_ISCHR(node.st_mode);
    identity.m_rdev = node.st_rdev;
    identity.m_dev = node.st_dev;
    identity.m_ino = node.st_ino;
    return identity;
}

bool PortIdentity::sameDevice(const PortIdentity& other) const {
    if (m_deviceNode && other.m_deviceNode) {
        return m_rdev == other.m_rdev;
    }
    return m_deviceNode == other.m_deviceNode && sameNode(other);
}

bool PortIdentity::sameNode(const PortIdentity& other) const {
    return m_dev == other.m_dev && m_ino == other.m_ino && m_rdev == other.m_rdev;
}

} // namespace krn::cli
