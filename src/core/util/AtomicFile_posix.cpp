#include "AtomicFile.h"

#include "SaveTarget.h"
#include "TemporaryNames.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace krn {

namespace {

using Status = WriteOutcome::Status;

/// The temporary file: unnamed while it is written where the file system allows, so that a
/// process killed meanwhile leaves nothing behind; named beside the target otherwise. It is
/// closed, and its name removed, when it goes without having been renamed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
        : m_path(TemporaryNames::beside(target)) {
        // 0666 through the umask: the same mode a plain create would give the target.
        m_fd = ::open(directoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        m_named = m_fd < 0;
        if (m_named) {
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (m_named && !m_renamed) {
            ::unlink(m_path.c_str());
        }
    }

    [[nodiscard]] int fd() const { return m_fd; }

    /// Gives a complete unnamed file its name, closes it and renames it over `target`.
    [[nodiscard]] bool renameOver(const std::filesystem::path& target) {
        if (!m_named) {
            // The descriptor's link in /proc names the unnamed file; without /proc, the
            // kernel links it by descriptor, which only a privileged process may do.
            const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
            m_named = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_path.c_str(),
                               AT_SYMLINK_FOLLOW) == 0 ||
                      ::linkat(m_fd, "", AT_FDCWD, m_path.c_str(), AT_EMPTY_PATH) == 0;
            if (!m_named) {
                return false;
            }
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            return false;
        }
        m_renamed = ::rename(m_path.c_str(), target.c_str()) == 0;
        return m_renamed;
    }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_named = false;
    bool m_renamed = false;
};

/// Makes the rename itself survive a power cut; a directory that cannot be synced is no failure.
void syncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        return WriteOutcome::failed(Status::CannotCreate, errno);
    }
    // What a process killed in the moment between naming and renaming, or one on a file
    // system without unnamed files, left here.
    TemporaryNames::removeStale(directoryOf(target));
    TemporaryFile temporary{target};
    if (temporary.fd() < 0) {
        return WriteOutcome::failed(Status::CannotCreate, errno);
    }
    if (exists) {
        ::fchmod(temporary.fd(), existing.st_mode & 07777);
    }
    if (!writeAll(temporary.fd(), bytes) || ::fsync(temporary.fd()) != 0) {
        return WriteOutcome::failed(Status::WriteFailed, errno);
    }
    if (!temporary.renameOver(target)) {
        return WriteOutcome::failed(Status::WriteFailed, errno);
    }
    syncDirectory(directoryOf(target));
    return {};
}

} // namespace krn
