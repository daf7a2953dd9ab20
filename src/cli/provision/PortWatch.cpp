/*
 * Reports serial ports as they are plugged in, from a nonblocking inotify descriptor that watches
 * each given directory. start() enters the ports already there in m_names, so only later ones are
 * new. The caller waits on waitable(), with untilDue() as its timeout, then calls arrivals() to
 * drain the events. Removals forget a name, and creations pass through appeared(), which reports
 * each real device once. A port that cannot be opened yet is parked in m_waiting until changed()
 * finds it openable or due.
 */
#include "PortWatch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace krn::cli {
namespace {

using namespace std::chrono_literals;

constexpr auto kPermissionGrace = 2s;
// Creations and moves in bring ports, deletions and moves out take them away, and attribute
// changes show udev's new permissions; IN_ONLYDIR makes a path that is not a directory fail to be
// watched.
constexpr std::uint32_t kEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB | IN_ONLYDIR;

// The real path after all links; when it cannot be resolved, for instance because the link is
// already gone, the name itself stands for the device.
std::filesystem::path deviceOf(const std::string& port) {
    std::error_code error;
    const auto real = std::filesystem::canonical(port, error);
    return error ? std::filesystem::path(port) : real;
}

bool openable(const std::string& port) {
    return ::access(port.c_str(), R_OK | W_OK) == 0;
}

} // namespace

Waitable PortWatch::waitable() const {
    return m_fd;
}

std::unique_ptr<PortWatch> PortWatch::start(const std::vector<WatchedDirectory>& directories,
                                            bool mayBeAbsent, std::string& error) {
    std::unique_ptr<PortWatch> watch(new PortWatch);
    watch->m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->m_fd < 0) {
        error = std::string("cannot watch for new ports (") + std::strerror(errno) + ")";
        return nullptr;
    }
    for (const WatchedDirectory& directory : directories) {
        const int wd = ::inotify_add_watch(watch->m_fd, directory.path.c_str(), kEvents);
        if (wd < 0) {
            if (mayBeAbsent && errno == ENOENT) {
                continue;
            }
            error = directory.path.string() + ": cannot be watched (" + std::strerror(errno) + ")";
            return nullptr;
        }
        const Directory& added = watch->m_directories[wd] = {directory.path, directory.prefixes};
        watch->m_paths.push_back(directory.path);
        // Only what is plugged in from now on is new; what is there already is known.
        std::error_code ignored;
        // A directory that cannot be listed leaves nothing known, so every port in it would later
        // count as new.
        for (const auto& entry : std::filesystem::directory_iterator(directory.path, ignored)) {
            const std::string name = entry.path().filename().string();
            if (watch->isPort(added, name)) {
                watch->m_names[entry.path().string()] = deviceOf(entry.path().string());
            }
        }
    }
    // Empty only when every directory was absent and skipped.
    if (watch->m_directories.empty()) {
        error = "none of the directories to watch for new ports exists";
        return nullptr;
    }
    return watch;
}

PortWatch::~PortWatch() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::vector<std::string> PortWatch::arrivals() {
    std::vector<std::string> arrived;
    // Room for sixteen events with names of the longest length, aligned so that the events can be
    // read in place.
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer{};
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        // The descriptor is nonblocking, so once the queue is drained read() fails with EAGAIN
        // instead of waiting.
        if (n <= 0) {
            break; // EAGAIN: all read
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // len counts the name with its terminating zero and padding, so the next event starts
            // right after it.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto directory = m_directories.find(event->wd);
            if (directory == m_directories.end() || event->len == 0 ||
                !isPort(directory->second, event->name)) {
                continue;
            }
            const std::string port = (directory->second.path / event->name).string();
            if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                m_names.erase(port);
                // A port removed while it waited for its permissions is never reported.
                m_waiting.erase(port);
            } else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                appeared(port, arrived);
            }
        }
        // Any change of permissions may be the one that udev made to a port that waits.
        changed(arrived);
    }
    // Also runs when nothing was read, as after untilDue() ran out, so that overdue ports still go
    // out.
    changed(arrived);
    // Plugged in and pulled out again before anyone asked: nothing to start.
    std::erase_if(arrived, [this](const std::string& port) { return !present(port); });
    return arrived;
}

std::optional<std::chrono::milliseconds> PortWatch::untilDue() const {
    if (m_waiting.empty()) {
        return std::nullopt;
    }
    const auto first =
        std::ranges::min_element(m_waiting, {}, [](const auto& w) { return w.second; });
    // Rounded up so that a wait of this length ends at or after the due time: 1.2 ms left gives 2
    // ms, and an overdue port gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first->second - Clock::now());
    return std::max(left, 0ms);
}

// With prefixes ttyUSB and ttyACM, ttyUSB0 is a port and ttyS0 is not.
bool PortWatch::isPort(const Directory& directory, const std::string& name) const {
    return directory.prefixes.empty() ||
           std::ranges::any_of(directory.prefixes,
                               [&](const std::string& prefix) { return name.starts_with(prefix); });
}

bool PortWatch::known(const std::filesystem::path& device) const {
    return std::ranges::any_of(m_names, [&](const auto& entry) { return entry.second == device; });
}

void PortWatch::appeared(const std::string& port, std::vector<std::string>& arrived) {
    const std::filesystem::path device = deviceOf(port);
    // Checked before this name is entered, so a /dev/serial/by-id link that resolves to an already
    // known /dev/ttyUSB0 is recorded but not reported.
    const bool another = known(device);
    // Recorded even when not reported, so that present() holds for it and a later deletion of it
    // is noticed.
    m_names[port] = device;
    if (another) {
        return; // a second name of a device already told (or about to be)
    }
    if (openable(port)) {
        arrived.push_back(port);
    } else {
        // Reported by changed() once it opens or two seconds have passed.
        m_waiting[port] = Clock::now() + kPermissionGrace;
    }
}

void PortWatch::changed(std::vector<std::string>& arrived) {
    const auto now = Clock::now();
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        // A due port is reported even if it still cannot be opened, so that the failed open
        // explains why.
        if (openable(it->first) || it->second <= now) {
            arrived.push_back(it->first);
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace krn::cli
