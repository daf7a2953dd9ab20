#pragma once

#include "OpenFailure.h"
#include "Port.h"
#include "WireTime.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace krn {

/// A serial port, opened for exclusive use, raw 8N1 at a speed of the speed table, DTR raised,
/// RTS low, no flow control, read time-out line::kOpenReadTimeout. Closed by its destructor,
/// which puts back the line settings that the port had before it was opened.
///
/// The same rules on every platform: a read waits at least the wire time of the bytes it asks
/// for at the port's rate (line::readWait()); a write returns once its bytes have left and
/// fails once the line has made no progress for line::writeStall() of its rate; purge() and
/// cancel() from another thread end a read or write in progress at once.
///
/// On POSIX systems the port is a terminal device (termios) that a UUCP lock file, flock() and
/// TIOCEXCL keep for us (SerialPort_posix.cpp); on Windows a COM port ("COM5" or "\\.\COM5")
/// over the overlapped communications API, share mode 0 (SerialPort_win.cpp).
class SerialPort final : public Port {
public:
    /// The line and what the platform keeps beside it: defined by each platform's half, which
    /// also says how it is let go of.
    struct Platform;
    struct PlatformDeleter {
        void operator()(Platform* platform) const;
    };
    using PlatformPointer = std::unique_ptr<Platform, PlatformDeleter>;

    /// Opens and sets up the named port and empties its input; nothing on failure, with
    /// `failure` told why.
    [[nodiscard]] static std::unique_ptr<SerialPort>
    open(const std::string& name, std::int32_t speedIndex, OpenFailure& failure);
    /// What open() makes of a line that it has set up at `rate` bit/s.
    SerialPort(PlatformPointer platform, std::int32_t rate);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> into) override;
    /// The same rule on every platform: the first byte within the wait of one byte
    /// (readWaitFor(1)), then line::gatherWait() of the bytes wanted before what is there is
    /// taken.
    [[nodiscard]] std::size_t readArrived(std::span<std::uint8_t> into) override;
    [[nodiscard]] std::int32_t rate() const override { return m_rate; }
    void setReadTimeout(std::chrono::milliseconds timeout) override;
    void purge() override;
    [[nodiscard]] bool usable() const override;

    /// The line settings in force, as the driver reports them, for a person: "38400 bit/s,
    /// 8 data bits, no parity, 1 stop bit, raw, no flow control, DTR on, RTS off".
    [[nodiscard]] std::string lineInForce() const;

    /// The rate of speed table entry `speedIndex`; nothing, with `failure` told why, when the
    /// table has no such entry.
    [[nodiscard]] static std::optional<std::int32_t> rateOf(std::int32_t speedIndex,
                                                            OpenFailure& failure);

protected:
    void wakeReader() override;

private:
    /// How long a read of `count` bytes may wait: the time-out in force, or the bytes' wire
    /// time on this line and a margin when that is longer.
    [[nodiscard]] std::chrono::milliseconds readWaitFor(std::size_t count) const;
    /// False once the driver reports the line gone (adapter unplugged, hung up).
    [[nodiscard]] bool lineAnswers() const;
    /// Whether a wake-up ends a read that begins now: a cancel, or a purge after this call.
    [[nodiscard]] auto wakeEnds() const {
        return [this, purgesAtStart = m_purges.load()] {
            return cancelFlag().load() || m_purges.load() != purgesAtStart;
        };
    }
    /// Records that the line has gone away; the platform lets go of what names the device.
    void lineWentAway();

    PlatformPointer m_platform;
    std::int32_t m_rate = 0; // bit/s: what the line can carry sets the least wait for bytes
    std::chrono::milliseconds m_readTimeout{line::kOpenReadTimeout};
    std::atomic<std::uint64_t> m_purges{0}; // a read ends when this changes while it waits
};

} // namespace krn
