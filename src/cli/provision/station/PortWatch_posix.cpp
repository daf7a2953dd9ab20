#include "provision/station/PortWatch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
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

bool isPort(const WatchedDirectory& directory, const std::string& name) {
    if (name.starts_with('.')) {
        return false; // a temporary name, renamed into place once it is whole
    }
    return directory.prefixes.empty() ||
           std::ranges::any_of(directory.prefixes,
                               [&](const std::string& prefix) { return name.starts_with(prefix); });
}

} // namespace

struct PortWatch::Platform {
    /// What one inotify watch stands for: a directory of ports, and the directories of ports
    /// not there yet whose next missing part would appear in it.
    struct Watch {
        std::filesystem::path path;
        std::optional<std::size_t> ports; // index into directories
        std::vector<std::size_t> awaited; // indexes into directories
    };

    explicit Platform(SettledPorts& told)
        : ports(told) {}
    ~Platform() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    /// Watches directory `index`, or, when it is absent, the nearest ancestor that exists.
    [[nodiscard]] bool watch(std::size_t index, std::string& error, bool mayBeAbsent);
    void scan(std::size_t index, bool existing);
    void rescan();
    void handle(const inotify_event& event, bool& rescanNeeded);

    SettledPorts& ports;
    int fd = -1;
    std::vector<WatchedDirectory> directories;
    std::map<int, Watch> watches; // by watch descriptor
};

PortWatch::PortWatch(Timing timing)
    : m_platform(std::make_unique<Platform>(m_ports))
    , m_ports(timing.settle, timing.permissionGrace) {}

PortWatch::~PortWatch() = default;

std::unique_ptr<PortWatch> PortWatch::start(const std::vector<WatchedDirectory>& directories,
                                            bool mayBeAbsent, std::string& error, Timing timing) {
    std::unique_ptr<PortWatch> watch(new PortWatch(timing));
    Platform& own = *watch->m_platform;
    own.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (own.fd < 0) {
        error = std::string("cannot watch for new ports (") + std::strerror(errno) + ")";
        return nullptr;
    }
    own.directories = directories;
    // What is there before the watch starts is no news; what comes after the first look and
    // before the watch starts is found by the second look.
    for (std::size_t i = 0; i < directories.size(); ++i) {
        own.scan(i, true);
    }
    for (std::size_t i = 0; i < directories.size(); ++i) {
        if (!own.watch(i, error, mayBeAbsent)) {
            return nullptr;
        }
        watch->m_paths.push_back(directories[i].path);
    }
    if (std::ranges::none_of(own.watches,
                             [](const auto& w) { return w.second.ports.has_value(); })) {
        error = "none of the directories to watch for new ports exists";
        return nullptr;
    }
    for (std::size_t i = 0; i < directories.size(); ++i) {
        own.scan(i, false);
    }
    return watch;
}

Waitable PortWatch::waitable() const {
    return m_platform->fd;
}

bool PortWatch::Platform::watch(std::size_t index, std::string& error, bool mayBeAbsent) {
    const std::filesystem::path& path = directories[index].path;
    const int wd = ::inotify_add_watch(fd, path.c_str(), kEvents);
    if (wd >= 0) {
        Watch& entry = watches[wd];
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
        const int awaiting = ::inotify_add_watch(fd, above.c_str(), kEvents);
        if (awaiting >= 0) {
            Watch& entry = watches[awaiting];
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

void PortWatch::Platform::scan(std::size_t index, bool existing) {
    const WatchedDirectory& directory = directories[index];
    std::error_code ignored;
    const auto now = Clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(directory.path, ignored)) {
        const std::string name = entry.path().filename().string();
        if (!isPort(directory, name)) {
            continue;
        }
        if (existing) {
            ports.existing(entry.path().string());
        } else {
            ports.appeared(entry.path().string(), now);
        }
    }
}

// The kernel dropped news: whatever changed meanwhile is read from the directories themselves.
void PortWatch::Platform::rescan() {
    for (const auto& [wd, watch] : watches) {
        if (!watch.ports) {
            continue;
        }
        const std::filesystem::path& path = directories[*watch.ports].path;
        for (const std::string& name : ports.names()) {
            std::error_code missing;
            if (std::filesystem::path(name).parent_path() == path &&
                !std::filesystem::exists(std::filesystem::symlink_status(name, missing))) {
                ports.vanished(name);
            }
        }
        scan(*watch.ports, false);
    }
}

std::vector<std::string> PortWatch::arrivals() {
    bool rescanNeeded = false;
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer{};
    for (;;) {
        const ssize_t n = ::read(m_platform->fd, buffer.data(), buffer.size());
        if (n <= 0) {
            break; // EAGAIN: all read
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            m_platform->handle(*event, rescanNeeded);
        }
    }
    if (rescanNeeded) {
        m_platform->rescan();
    }
    return m_ports.due(Clock::now(), openable);
}

void PortWatch::Platform::handle(const inotify_event& event, bool& rescanNeeded) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        rescanNeeded = true;
        return;
    }
    const auto found = watches.find(event.wd);
    if (found == watches.end()) {
        return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
        // The directory itself went (udev removes /dev/serial/by-id with the last adapter):
        // wait for it to come back.
        const Watch gone = found->second;
        watches.erase(found);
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
    if (entry.ports && isPort(directories[*entry.ports], name)) {
        const std::string port = (entry.path / name).string();
        if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
            ports.vanished(port);
        } else if (came) {
            ports.appeared(port, Clock::now());
        }
    }
    if (!came) {
        return;
    }
    // A part of an awaited directory's path came: watch the directory, or wait one level on.
    for (const std::size_t index : entry.awaited) {
        const std::filesystem::path& awaited = directories[index].path;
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

} // namespace krn::cli
