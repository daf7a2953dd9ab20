#pragma once

#include "provision/station/SettledPorts.h"
#include "provision/station/WakeEvent.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krn::cli {

/// A directory where serial ports appear, and which of its entries are ports: those whose names
/// begin with one of `prefixes`, or every entry when there are none.
struct WatchedDirectory {
    std::filesystem::path path;
    std::vector<std::string> prefixes;
};

/// Serial ports as they are plugged in, told by the kernel (inotify) rather than found by
/// looking again and again. Which names are told, and when, is SettledPorts' rule: a name is
/// told once it has settled, and a device once however many names it has. Ports present when
/// the watch starts are not told.
///
/// The watch starts before the directories are read, so a port that comes in between is seen
/// by one or the other; when the kernel's queue overflows, the directories are read again. A
/// directory that does not exist yet (/dev/serial/by-id, made with the first USB adapter of the
/// day) is waited for, and watched from the moment it appears. Hidden names (udev's temporary
/// ".#" names) are never ports.
///
/// On Windows a port is its name (COM7); the serial drivers enter every port they make in the
/// registry's HARDWARE\DEVICEMAP\SERIALCOMM, and the registry's change notification tells of
/// it. The directories given are Linux's; there are none to name on Windows.
class PortWatch {
public:
    struct Timing {
        std::chrono::milliseconds settle{500};
        std::chrono::milliseconds permissionGrace{2000};
    };

    /// Watches `directories`. A directory that does not exist is waited for when `mayBeAbsent`;
    /// otherwise it is an error.
    [[nodiscard]] static std::unique_ptr<PortWatch>
    start(const std::vector<WatchedDirectory>& directories, bool mayBeAbsent, std::string& error,
          Timing timing);
    [[nodiscard]] static std::unique_ptr<PortWatch>
    start(const std::vector<WatchedDirectory>& directories, bool mayBeAbsent, std::string& error);
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    /// Readable (signalled, on Windows) when the system has news; wait for it, then call
    /// arrivals().
    [[nodiscard]] Waitable waitable() const;
    /// The ports of new devices since the last call, as their watched names.
    [[nodiscard]] std::vector<std::string> arrivals();
    /// A port worked on without the watch (named on the command line): its device counts as
    /// told, so none of its names starts a second session in this run.
    void claim(const std::string& port) { m_ports.existing(port); }
    /// True while a port told as arrived is still there.
    [[nodiscard]] bool present(const std::string& port) const { return m_ports.present(port); }
    /// How long until a port may fall due without news from the kernel; nothing when none
    /// waits.
    [[nodiscard]] std::optional<std::chrono::milliseconds> untilDue() const;
    /// The directories watched, or waited for.
    [[nodiscard]] const std::vector<std::filesystem::path>& watched() const { return m_paths; }

private:
    /// What the platform watches with: inotify, or the registry's change notification.
    struct Platform;
    using Clock = SettledPorts::Clock;

    explicit PortWatch(Timing timing);

    std::unique_ptr<Platform> m_platform;
    std::vector<std::filesystem::path> m_paths;
    SettledPorts m_ports;
};

} // namespace krn::cli
