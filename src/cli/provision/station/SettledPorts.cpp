#include "provision/station/SettledPorts.h"

#include <algorithm>

namespace krn::cli {

SettledPorts::SettledPorts(std::chrono::milliseconds settle,
                           std::chrono::milliseconds permissionGrace)
    : m_settle(settle)
    , m_grace(permissionGrace) {}

void SettledPorts::existing(const std::string& name) {
    m_names[name] = Name{Clock::time_point{}, true};
    if (const auto device = PortIdentity::of(name); device && !toldAlready(*device)) {
        m_told.push_back(*device);
    }
}

void SettledPorts::appeared(const std::string& name, Clock::time_point now) {
    m_names.try_emplace(name, Name{now, false});
}

void SettledPorts::vanished(const std::string& name) {
    if (m_names.erase(name) > 0) {
        forgetGoneDevices();
    }
}

std::vector<std::string> SettledPorts::due(Clock::time_point now, const Openable& openable) {
    std::vector<std::string> told;
    for (auto& [name, entry] : m_names) {
        if (entry.told || now < entry.since + m_settle) {
            continue;
        }
        const auto device = PortIdentity::of(name);
        if (!device) {
            continue; // a link to nothing yet: its node may still come
        }
        if (toldAlready(*device)) {
            entry.told = true;
            continue;
        }
        if (!openable(name) && now < entry.since + m_settle + m_grace) {
            continue;
        }
        entry.told = true;
        m_told.push_back(*device);
        told.push_back(name);
    }
    return told;
}

std::optional<SettledPorts::Clock::time_point> SettledPorts::nextDue() const {
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    for (const auto& [name, entry] : m_names) {
        if (entry.told) {
            continue;
        }
        // A settled name that waits for its permissions is due at the end of its grace at the
        // latest (a change of its permissions wakes the watch before); one that is past both
        // resolves to nothing, and only news from the kernel can change that.
        const Clock::time_point settled = entry.since + m_settle;
        const Clock::time_point graceEnd = settled + m_grace;
        const Clock::time_point at = settled > now ? settled : graceEnd;
        if (at > now) {
            next = next ? std::min(*next, at) : at;
        }
    }
    return next;
}

std::vector<std::string> SettledPorts::names() const {
    std::vector<std::string> all;
    for (const auto& [name, entry] : m_names) {
        all.push_back(name);
    }
    return all;
}

bool SettledPorts::toldAlready(const PortIdentity& device) const {
    return std::ranges::any_of(m_told,
                               [&](const PortIdentity& told) { return told.sameNode(device); });
}

void SettledPorts::forgetGoneDevices() {
    std::vector<PortIdentity> present;
    for (const auto& [name, entry] : m_names) {
        if (const auto device = PortIdentity::of(name)) {
            present.push_back(*device);
        }
    }
    std::erase_if(m_told, [&](const PortIdentity& told) {
        return std::ranges::none_of(present,
                                    [&](const PortIdentity& p) { return p.sameNode(told); });
    });
}

} // namespace krn::cli
