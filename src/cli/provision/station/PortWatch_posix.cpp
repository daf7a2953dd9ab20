#include "provision/station/PortWatch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace krn::cli {
namespace {

using namespace std::chrono_literals;

// One mask for every watch: a directory watched for ports may also be the one where an awaited
// directory appears, and a second inotify_add_watch() on it replaces the first one's mask.
constexpr std::uint32_t kEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB | IN_ONLYDIR;

bool openable(const std::string& port) {
    return ::access(port.c_str(), R_OK | W_OK) == 0;
}

std::string cannotWatch(const std::filesystem::path& path) {
    return path.string() + ": cannot be watched (" + std::strerror(errno) + ")";
}

} // namespace

std::unique_ptr<PortWatch> PortWatch::start(const std::vector<WatchedDirectory>& directories,
                                            bool mayBeAbsent, std::string& error) {
    return start(directories, mayBeAbsent, error, Timing{});
}

PortWatch::PortWatch(Timing timing)
    : m_ports(timing.settle, timing.permissionGrace) {}

std::unique_ptr<PortWatch> PortWatch::start(const std::vector<WatchedDirectory>& directories,
                                            bool mayBeAbsent, std::string& error, Timing timing) {
    std::unique_ptr<PortWatch> watch(new PortWatch(timing));
    watch->m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->m_fd < 0) {
        error = std::string("cannot watch for new ports (") + std::strerror(errno) + ")";
        return nullptr;
    }
    watch->m_directories = directories;
    // What is there before the watch starts is no news; what comes after the first look and
    // before the watch starts is found by the second look.
    for (std::size_t i = 0; i < directories.size(); ++i) {
        watch->scan(i, true);
    }
    for (std::size_t i = 0; i < directories.size(); ++i) {
        if (!watch->watch(i, error, mayBeAbsent)) {
            return nullptr;
        }
        watch->m_paths.push_back(directories[i].path);
    }
    if (std::ranges::none_of(watch->m_watches,
                             [](const auto& w) { return w.second.ports.has_value(); })) {
        error = "none of the directories to watch for new ports exists";
        return nullptr;
    }
    for (std::size_t i = 0; i < directories.size(); ++i) {
        watch->scan(i, false);
    }
    return watch;
}

Waitable PortWatch::waitable() const {
    return m_fd;
}

PortWatch::~PortWatch() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool PortWatch::watch(std::size_t index, std::string& error, bool mayBeAbsent) {
    const std::filesystem::path& path = m_directories[index].path;
    const int wd = ::inotify_add_watch(m_fd, path.c_str(), kEvents);
    if (wd >= 0) {
        Watch& entry = m_watches[wd];
        entry.path = path;
        entry.ports = index;
        return true;
    }
    if (!mayBeAbsent || errno != ENOENT) {
        error = cannotWatch(path);
        return false;
    }
    // Waited for: the nearest ancestor that exists tells when the next part of the path comes.
    for (std::filesystem::path above = path.parent_path(); !above.empty();
         above = above.parent_path()) {
        const int awaiting = ::inotify_add_watch(m_fd, above.c_str(), kEvents);
        if (awaiting >= 0) {
            Watch& entry = m_watches[awaiting];
            entry.path = above;
            entry.awaited.push_back(index);
            return true;
        }
        if (errno != ENOENT || above == above.parent_path()) {
            break;
        }
    }
    error = cannotWatch(path);
    return false;
}

void PortWatch::scan(std::size_t index, bool existing) {
    const WatchedDirectory& directory = m_directories[index];
    std::error_code ignored;
    const auto now = Clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(directory.path, ignored)) {
        const std::string name = entry.path().filename().string();
        if (!isPort(directory, name)) {
            continue;
        }
        if (existing) {
            m_ports.existing(entry.path().string());
        } else {
            m_ports.appeared(entry.path().string(), now);
        }
    }
}

// The kernel dropped news: whatever changed meanwhile is read from the directories themselves.
void PortWatch::rescan() {
    for (const auto& [wd, watch] : m_watches) {
        if (!watch.ports) {
            continue;
        }
        const std::filesystem::path& path = m_directories[*watch.ports].path;
        for (const std::string& name : m_ports.names()) {
            std::error_code missing;
            if (std::filesystem::path(name).parent_path() == path &&
                !std::filesystem::exists(std::filesystem::symlink_status(name, missing))) {
                m_ports.vanished(name);
            }
        }
        scan(*watch.ports, false);
    }
}

std::vector<std::string> PortWatch::arrivals() {
    bool rescanNeeded = false;
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer{};
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n <= 0) {
            break; // EAGAIN: all read
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            handle(*event, rescanNeeded);
        }
    }
    if (rescanNeeded) {
        rescan();
    }
    return m_ports.due(Clock::now(), openable);
}

void PortWatch::handle(const inotify_event& event, bool& rescanNeeded) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        rescanNeeded = true;
        return;
    }
    const auto found = m_watches.find(event.wd);
    if (found == m_watches.end()) {
        return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
        // The directory itself went (udev removes /dev/serial/by-id with the last adapter):
        // wait for it to come back.
        const Watch gone = found->second;
        m_watches.erase(found);
        std::string ignored;
        if (gone.ports) {
            (void)watch(*gone.ports, ignored, true);
        }
        for (const std::size_t index : gone.awaited) {
            (void)watch(index, ignored, true);
        }
        return;
    }
    if (event.len == 0) {
        return;
    }
    const Watch entry = found->second; // a copy: watch() below may add to the map
    const std::string name = event.name;
    const bool came = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
    if (entry.ports && isPort(m_directories[*entry.ports], name)) {
        const std::string port = (entry.path / name).string();
        if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
            m_ports.vanished(port);
        } else if (came) {
            m_ports.appeared(port, Clock::now());
        }
    }
    if (!came) {
        return;
    }
    // A part of an awaited directory's path came: watch the directory, or wait one level on.
    for (const std::size_t index : entry.awaited) {
        const std::filesystem::path& awaited = m_directories[index].path;
        const auto relative = awaited.lexically_relative(entry.path);
        if (relative.empty() || *relative.begin() != name) {
            continue;
        }
        auto& awaiting = found->second.awaited;
        std::erase(awaiting, index);
        std::string ignored;
        if (watch(index, ignored, true)) {
            scan(index, false); // ports made with it, before its watch began
        }
    }
}

std::optional<std::chrono::milliseconds> PortWatch::untilDue() const {
    const auto due = m_ports.nextDue();
    if (!due) {
        return std::nullopt;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    return std::max(left, 0ms);
}

bool PortWatch::isPort(const WatchedDirectory& directory, const std::string& name) const {
    if (name.starts_with('.')) {
        return false; // a temporary name, renamed into place once it is whole
    }
    return directory.prefixes.empty() ||
           std::ranges::any_of(directory.prefixes,
                               [&](const std::string& prefix) { return name.starts_with(prefix); });
}

} // namespace krn::cli
