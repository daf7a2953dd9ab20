#include "OutputFile.h"

#include "AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace krn {

namespace {

using Status = WriteOutcome::Status;

/// The directory in /proc that lists this process's descriptors, as a canonical path names it.
bool isOwnDescriptorDirectory(const std::filesystem::path& directory) {
    const std::filesystem::path own = std::filesystem::path("/proc") / std::to_string(::getpid());
    // /proc/thread-self/fd resolves to the descriptors of one thread of this process.
    return directory == own / "fd" ||
           (directory.filename() == "fd" && directory.parent_path().parent_path() == own / "task");
}

/// The descriptor of this process that `path` names, directly or through symbolic links
/// (/dev/stdout is one to /proc/self/fd/1); nothing for any other path.
std::optional<int> ownDescriptor(std::filesystem::path path) {
    constexpr int kMostLinks = 40; // as the kernel's own limit
    for (int hop = 0; hop < kMostLinks; ++hop) {
        std::error_code error;
        const auto directory = std::filesystem::weakly_canonical(
            path.has_parent_path() ? path.parent_path() : ".", error);
        if (error) {
            return std::nullopt;
        }
        const std::string name = path.filename().string();
        int fd = -1;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), fd);
        if (isOwnDescriptorDirectory(directory) && parsed == std::errc{} &&
            end == name.data() + name.size()) {
            return fd;
        }
        if (!std::filesystem::is_symlink(path, error)) {
            return std::nullopt;
        }
        const auto link = std::filesystem::read_symlink(path, error);
        if (error) {
            return std::nullopt;
        }
        path = link.is_absolute() ? link : directory / link;
    }
    return std::nullopt;
}

WriteOutcome writeToDescriptor(int fd, std::span<const std::uint8_t> bytes) {
    if (!writeAll(fd, bytes)) {
        return WriteOutcome::failed(Status::WriteFailed, errno);
    }
    return {};
}

/// A socket in the file system takes a connection, not an open().
int connectSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    if (name.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    name.copy(address.sun_path, name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

WriteOutcome writeInPlace(const std::filesystem::path& target, const struct stat& node,
                          std::span<const std::uint8_t> bytes) {
    // A FIFO's open waits for its reader, as a shell's redirection does.
    const int fd = S_ISSOCK(node.st_mode) ? connectSocket(target)
                                          : ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return WriteOutcome::failed(Status::CannotCreate, errno);
    }
    const WriteOutcome written = writeToDescriptor(fd, bytes);
    if (::close(fd) != 0 && written.ok()) {
        return WriteOutcome::failed(Status::WriteFailed, errno);
    }
    return written;
}

} // namespace

bool namesOpenDescriptor(const std::filesystem::path& path) {
    return ownDescriptor(path).has_value();
}

WriteOutcome writeOutput(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    if (const auto fd = ownDescriptor(target)) {
        return writeToDescriptor(*fd, bytes);
    }
    struct stat node {};
    if (::stat(target.c_str(), &node) == 0 && !S_ISREG(node.st_mode) && !S_ISDIR(node.st_mode)) {
        return writeInPlace(target, node, bytes);
    }
    return writeFileAtomically(target, bytes);
}

} // namespace krn
