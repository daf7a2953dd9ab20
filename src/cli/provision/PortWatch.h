#pragma once

#include "WakeEvent.h"

#include <chrono>
#include <filesystem>
#include <map>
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
/// looking again and again. A device is its port's real path: a USB adapter shows up as
/// /dev/ttyUSB0 and, a moment later, as a /dev/serial/by-id link to it, and both are one device,
/// told once. When every name of a device has gone, it has gone; when it comes back it is a new
/// device. Ports present when the watch starts are not told.
///
/// The device node of a new adapter belongs to root until udev has given it its group; a port
/// that this user cannot open yet is told once its permissions change, or after two seconds
/// whatever they are, so that a user who may never open it hears why from the open.
///
/// On Windows a port is its name (COM7); the serial drivers enter every port they make in the
/// registry's HARDWARE\DEVICEMAP\SERIALCOMM, and the registry's change notification tells of
/// it. The directories given are Linux's; there are none to name on Windows.
class PortWatch {
public:
    /// Watches `directories`. A directory that does not exist is skipped when `mayBeAbsent`
    /// (/dev/serial/by-id appears only with the first USB adapter); otherwise it is an error.
    [[nodiscard]] static std::unique_ptr<PortWatch>
    start(const std::vector<WatchedDirectory>& directories, bool mayBeAbsent, std::string& error);
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    /// Readable (signalled) when the system has news; wait for it, then call arrivals().
    [[nodiscard]] Waitable waitable() const;
    /// The ports of new devices since the last call, as their watched names.
    [[nodiscard]] std::vector<std::string> arrivals();
    /// True while a port told as arrived is still there.
    [[nodiscard]] bool present(const std::string& port) const { return m_names.contains(port); }
    /// How long until a port that waits for its permissions is due anyway; nothing when none
    /// waits.
    [[nodiscard]] std::optional<std::chrono::milliseconds> untilDue() const;
    /// The directories watched.
    [[nodiscard]] const std::vector<std::filesystem::path>& watched() const { return m_paths; }

private:
    struct Directory {
        std::filesystem::path path;
        std::vector<std::string> prefixes;
    };
    using Clock = std::chrono::steady_clock;

    PortWatch() = default;
    [[nodiscard]] bool isPort(const Directory& directory, const std::string& name) const;
    [[nodiscard]] bool known(const std::filesystem::path& device) const;
    void appeared(const std::string& port, std::vector<std::string>& arrived);
    void changed(std::vector<std::string>& arrived);

    int m_fd = -1;
    void* m_event = nullptr;                // Windows: the change notification's event
    void* m_key = nullptr;                  // Windows: the registry key that it watches
    std::map<int, Directory> m_directories; // by watch descriptor
    std::vector<std::filesystem::path> m_paths;
    std::map<std::string, std::filesystem::path> m_names; // watched name -> device
    std::map<std::string, Clock::time_point> m_waiting;   // name -> when it is due
};

} // namespace krn::cli
