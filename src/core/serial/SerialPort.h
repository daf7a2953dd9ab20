#pragma once

#include "OpenFailure.h"

#if defined(_WIN32)
// The same class over the Win32 communications API.
#include "SerialPort_win.h"
#else

#include "LineSettings.h"
#include "Port.h"
#include "UucpLock.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace krn {

/// A serial port over POSIX termios, opened for exclusive use, raw 8N1 at a speed of the speed
/// table, DTR raised, RTS low, no flow control, read time-out 3000 ms. Closed by its destructor,
/// which puts back the line settings that the port had before it was opened.
///
/// A read waits at least the wire time of the bytes it asks for at the port's rate (see
/// line::readWait()); a write can be cancelled at any moment (see line::LineWrite).
class SerialPort final : public Port {
public:
    /// Opens and sets up the named port and purges it; nothing on failure, with `failure` told why.
    /// The port's UUCP lock file is kept in UucpLock::kDefaultDirectory.
    [[nodiscard]] static std::unique_ptr<SerialPort>
    open(const std::string& name, std::int32_t speedIndex, OpenFailure& failure);
    /// The same, with the UUCP lock file kept in `lockDirectory`. The lock is taken before the
    /// line and given back after it, or as soon as the line is found gone; a port that a live
    /// process has locked is refused.
    [[nodiscard]] static std::unique_ptr<SerialPort>
    open(const std::string& name, std::int32_t speedIndex, OpenFailure& failure,
         const std::filesystem::path& lockDirectory);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> into) override;
    void setReadTimeout(std::chrono::milliseconds timeout) override;
    void purge() override;
    [[nodiscard]] bool usable() const override;

    /// The line settings in force, as the driver reports them (see line::describeLine()).
    [[nodiscard]] std::string lineInForce() const;

protected:
    void wakeReader() override;

private:
    SerialPort(int fd, int wakeFd, const line::SavedSettings& found, std::int32_t rate);

    /// Records that the line has gone away and gives up its lock file. Only read() and
    /// write() call it, which never run at the same time.
    void lineWentAway();

    int m_fd = -1;
    int m_wakeFd = -1; // eventfd that purge() and cancel() signal to end a read in progress
    line::SavedSettings m_found; // what the line was set to before we opened it
    std::int32_t m_rate = 0;     // bit/s: what the line can carry sets the least wait for bytes
    std::chrono::milliseconds m_readTimeout{3000};
    std::atomic<std::uint64_t> m_purges{0}; // a read ends when this changes while it waits
    UucpLock m_lock;                        // destroyed after the destructor has closed the line
};

} // namespace krn

#endif
