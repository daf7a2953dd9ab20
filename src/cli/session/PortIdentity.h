#pragma once

#include <optional>
#include <string>
#include <vector>

namespace krn::cli {

/// What a port's name stands for: the device node it resolves to, through any links. Two names
/// are one device when they resolve to one device number (st_rdev), as /dev/ttyUSB0 and its
/// /dev/serial/by-id link do; a name is known by its device, never by how it is spelled.
///
/// The node itself tells appearances of a device apart: an adapter unplugged and plugged in
/// again gets a new node under the same name and number, so a link that still points there
/// names the new device, not the one it was made for.
///
/// On Windows a COM port has no links and no node to tell appearances apart: its name, spelled
/// in any case and with or without \\.\ before it, is its identity.
class PortIdentity {
public:
    /// The identity of what `name` resolves to; nothing when it resolves to nothing.
    [[nodiscard]] static std::optional<PortIdentity> of(const std::string& name);

    /// One device: the same device number, or for a name that is no device node (a test's
    /// plain file), the same file.
    [[nodiscard]] bool sameDevice(const PortIdentity& other) const;
    /// One appearance of one device: the same node.
    [[nodiscard]] bool sameNode(const PortIdentity& other) const;

private:
    PortIdentity(std::string device, std::string node)
        : m_device(std::move(device))
        , m_node(std::move(node)) {}

    // Keys that the platform's of() makes: equal for one device, and for one appearance of it.
    std::string m_device;
    std::string m_node;
};

/// Refuses a list of ports that names one device twice: two sessions on one device would fail
/// on each other's lock, after one of them had already begun. Nothing when every name is a
/// device of its own (or resolves to nothing, which its open reports); otherwise the text that
/// names both.
[[nodiscard]] std::optional<std::string> sameDeviceTwice(const std::vector<std::string>& ports);

} // namespace krn::cli
