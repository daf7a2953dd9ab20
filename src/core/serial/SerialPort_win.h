#pragma once

#include "serial/OpenFailure.h"
#include "serial/Port.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace krn {

/// A serial port (COM1 ... COM256) over the Win32 communications API, opened for exclusive use
/// (share mode 0), raw 8N1 at a speed of the speed table, DTR raised, RTS low, no flow control,
/// read time-out 3000 ms. Reads and writes are overlapped and wait on the operation and on a
/// wake-up event together, so that a purge or a cancel from another thread ends them at once.
/// Closed by its destructor, which puts back the settings that the port had before.
class SerialPort final : public Port {
public:
    /// Opens and sets up the named port ("COM5", or the device path "\\.\COM5") and purges its
    /// input; nothing on failure, with `failure` told why.
    [[nodiscard]] static std::unique_ptr<SerialPort>
    open(const std::string& name, std::int32_t speedIndex, OpenFailure& failure);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool write(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> into) override;
    void setReadTimeout(std::chrono::milliseconds timeout) override;
    void purge() override;
    [[nodiscard]] bool usable() const override;

    /// The line settings in force, as the driver reports them: "38400 bit/s, 8 data bits, no
    /// parity, 1 stop bit, raw, no flow control, DTR on, RTS off".
    [[nodiscard]] std::string lineInForce() const;

    /// What the port had before we opened it (its DCB and COMMTIMEOUTS), put back on close.
    /// Opaque here, so that <windows.h> stays out of every file that includes this one.
    struct Saved {
        std::array<unsigned char, 64> bytes{};
    };

protected:
    void wakeReader() override;

private:
    /// The handles are HANDLEs; the port owns all three.
    SerialPort(void* line, void* io, void* wake, const Saved& found, std::int32_t rate);

    /// Waits for the overlapped operation in m_io; a purge (when `purgeEnds`) or a cancel ends
    /// it early, and so does `limit`, which the driver's own time-outs should make needless.
    /// The bytes that it moved, and whether it completed on its own.
    [[nodiscard]] std::size_t finish(void* overlapped, bool purgeEnds,
                                     std::chrono::milliseconds limit, bool& completed);
    /// After a failed call: records a line that has gone away (USB adapter pulled).
    void checkLine() const;

    void* m_line = nullptr;
    void* m_io = nullptr;   // event of the overlapped read or write in progress
    void* m_wake = nullptr; // event that purge() and cancel() set to end a wait
    Saved m_found;
    std::int32_t m_rate = 0;
    std::chrono::milliseconds m_readTimeout{3000};
    std::atomic<std::uint64_t> m_purges{0}; // a read ends when this changes while it waits
};

} // namespace krn
