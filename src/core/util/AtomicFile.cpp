#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace krn {

namespace {

using Status = WriteOutcome::Status;

WriteOutcome failure(Status fallback, int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return {Status::AccessDenied, error};
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return {Status::DiskFull, error};
    default:
        return {fallback, error};
    }
}

/// A name beside the target that no other writer picks: pid, a counter and a random tag.
std::filesystem::path temporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                       "-" + std::to_string(counter++) + "-" + std::to_string(random() % 1000000);
    return target.parent_path() / name;
}

/// Follows a symbolic link so that the rename replaces the file it names, not the link.
std::filesystem::path resolvedTarget(const std::filesystem::path& target) {
    std::error_code ignored;
    if (std::filesystem::is_symlink(target, ignored)) {
        auto resolved = std::filesystem::weakly_canonical(target, ignored);
        if (!ignored) {
            return resolved;
        }
    }
    return target;
}

/// The open file descriptor of the temporary file; closes it and removes the file unless kept.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path)
        : m_path(std::move(path)) {
        // 0666 through the umask: the same mode a plain create would give the target.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_kept) {
            ::unlink(m_path.c_str());
        }
    }

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    void keep() { m_kept = true; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_kept = false;
};

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

/// Makes the rename itself survive a power cut; a directory that cannot be synced is no failure.
void syncDirectory(const std::filesystem::path& directory) {
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

WriteOutcome writeFileAtomically(const std::filesystem::path& requested,
                                 std::span<const std::uint8_t> bytes) {
    const std::filesystem::path target = resolvedTarget(requested);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // A read-only target stays read-only, although its directory would let a rename replace it.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        return failure(Status::CannotCreate, errno);
    }
    TemporaryFile temporary{temporaryName(target)};
    if (temporary.fd() < 0) {
        return failure(Status::CannotCreate, errno);
    }
    if (exists) {
        ::fchmod(temporary.fd(), existing.st_mode & 07777);
    }
    if (!writeAll(temporary.fd(), bytes) || ::fsync(temporary.fd()) != 0 || !temporary.close()) {
        return failure(Status::WriteFailed, errno);
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        return failure(Status::WriteFailed, errno);
    }
    temporary.keep();
    syncDirectory(target.parent_path());
    return {};
}

} // namespace krn
