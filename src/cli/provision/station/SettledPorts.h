#pragma once

#include "session/PortIdentity.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace krn::cli {

/// Decides which of the names that appear in watched directories are new devices to tell, and
/// when. A name is told only once it has stayed for the settling time, so that a name that
/// lives a moment (udev's temporary name before its rename, a link that flaps) starts nothing.
/// It is then known by the node it resolves to: a device already told is not told again under
/// another name, nor under the same one, until every name of it has gone; a new node (an
/// adapter plugged in again) is a new device, whatever names point at it.
///
/// The device node of a new adapter belongs to root until udev has given it its group; a name
/// that this user cannot open yet waits for that, up to the permission grace, so that a user
/// who may never open it hears why from the open.
class SettledPorts {
public:
    using Clock = std::chrono::steady_clock;
    using Openable = std::function<bool(const std::string& name)>;

    SettledPorts(std::chrono::milliseconds settle, std::chrono::milliseconds permissionGrace);

    /// A name there before anyone watched: its device counts as told.
    void existing(const std::string& name);
    /// A name that appeared at `now`; one already there keeps its time.
    void appeared(const std::string& name, Clock::time_point now);
    /// A name that went away; a device left without names has gone.
    void vanished(const std::string& name);

    /// The names due now, each the first name of a new device; they count as told from now on.
    [[nodiscard]] std::vector<std::string> due(Clock::time_point now, const Openable& openable);
    /// When the next name may fall due; nothing while none waits.
    [[nodiscard]] std::optional<Clock::time_point> nextDue() const;

    [[nodiscard]] bool present(const std::string& name) const { return m_names.contains(name); }
    /// Every name there now.
    [[nodiscard]] std::vector<std::string> names() const;

private:
    struct Name {
        Clock::time_point since;
        bool told = false; // told, or a name of a device told
    };

    [[nodiscard]] bool toldAlready(const PortIdentity& device) const;
    void forgetGoneDevices();

    std::chrono::milliseconds m_settle;
    std::chrono::milliseconds m_grace;
    std::map<std::string, Name> m_names;
    std::vector<PortIdentity> m_told; // devices told and not gone since
};

} // namespace krn::cli
