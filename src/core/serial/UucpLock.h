#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace krn {

/// The UUCP lock file of a serial device, the convention by which serial programs (terminal
/// emulators, modem and GPS daemons) tell each other that a port is taken: a file LCK..NAME in
/// a shared directory holding the owner's PID in the HDB format, ten characters right-aligned
/// and a newline ("      1234\n").
///
/// NAME comes from the device's resolved path, so that every alias of one device
/// (/dev/serial/by-id/..., a symbolic link) finds the same file: the part after /dev/ with
/// each '/' made '_' (/dev/ttyUSB0 gives LCK..ttyUSB0, /dev/pts/4 gives LCK..pts_4), or the
/// last path element for a device outside /dev.
///
/// The lock is advisory and only as good as the programs that honour it: SerialPort takes it
/// in addition to flock() and TIOCEXCL, never instead of them. A directory that cannot hold our
/// lock file (missing, read-only, not ours) leaves the port unlocked rather than unusable.
/// The object owns the file it created and removes it when released or destroyed.
class UucpLock {
public:
    /// Where lock files live on current Linux systems (/var/lock points there).
    static constexpr const char* kDefaultDirectory = "/run/lock";

    /// The process that holds a lock.
    struct Holder {
        pid_t pid = 0;
        std::string program; ///< its command name; empty when the system does not tell
    };

    UucpLock() = default;
    ~UucpLock();
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    /// Takes the lock of the device at `devicePath` in `directory`. False only when a live
    /// process holds it (this one included), with `holder` filled in. A lock left by a process
    /// that no longer runs, or one whose content is no PID, is removed and taken over. True
    /// without a lock file when the directory cannot hold one or the device cannot be resolved.
    [[nodiscard]] bool acquire(const std::string& devicePath,
                               const std::filesystem::path& directory, Holder& holder);

    /// Removes the lock file if it still holds our PID; another program may have broken a lock
    /// it thought stale and put its own in its place.
    void release();

    /// The lock file this object created; empty while it holds none.
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    /// The lock file name (LCK..NAME) for a device's resolved path.
    [[nodiscard]] static std::string fileName(const std::string& resolvedPath);

private:
    std::filesystem::path m_path;
};

} // namespace krn
