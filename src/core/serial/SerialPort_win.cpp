#include "SerialPort.h"

#include "serial/SpeedTable.h"
#include "util/SystemError_win.h"
#include "util/Utf16_win.h"

#include <cstring>
#include <windows.h>

namespace krn {

namespace {

/// How long a write may go on beyond twice its wire time before the line counts as stuck.
constexpr std::chrono::milliseconds kWriteStall{5000};

/// How much longer than its time-outs allow an operation may take before it is ended: a driver
/// that ignores COMMTIMEOUTS (some virtual ports do) must not hang a read for ever.
constexpr std::chrono::milliseconds kDriverSlack{1000};

struct SavedLine {
    DCB dcb;
    COMMTIMEOUTS timeouts;
};
static_assert(sizeof(SavedLine) <= sizeof(SerialPort::Saved::bytes));

/// "COM5" as the device path that opens it: the plain name reaches only COM1 to COM9.
std::wstring devicePath(const std::string& name) {
    if (name.rfind("\\\\.\\", 0) == 0) {
        return win32::toUtf16(name);
    }
    return L"\\\\.\\" + win32::toUtf16(name);
}

/// Why the open failed, in the words the Linux build uses for the same cases.
std::string openReason(const std::string& name, DWORD error) {
    std::string reason = name + ": " + win32::systemMessage(error);
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return reason + " (no such port)";
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return reason + " (the port is in use by another program)";
    case ERROR_ACCESS_DENIED:
        // What Windows answers when another program has the port open.
        return reason + " (access denied: the port is in use by another program)";
    default:
        return reason;
    }
}

void makeRaw(DCB& dcb, std::int32_t rate) {
    dcb.BaudRate = static_cast<DWORD>(rate);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
}

/// Start bit, eight data bits, stop bit at `rate` bit/s, rounded up.
long long millisecondsPerByte(std::int32_t rate) {
    constexpr long long kBitsPerByte = 10;
    return (kBitsPerByte * 1000 + rate - 1) / std::max(rate, 1);
}

/// Reads return when the requested bytes arrived or the total time passed; a time-out of 0
/// returns what is there at once (all zeros would mean "wait for ever"). A write may take
/// twice its wire time at `rate`, and a stalled line kWriteStall more, before it fails.
COMMTIMEOUTS timeoutsFor(std::chrono::milliseconds read, std::int32_t rate) {
    COMMTIMEOUTS timeouts{};
    if (read.count() <= 0) {
        timeouts.ReadIntervalTimeout = MAXDWORD;
    } else {
        timeouts.ReadTotalTimeoutConstant =
            static_cast<DWORD>(std::min<long long>(read.count(), MAXDWORD - 1));
    }
    timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(2 * millisecondsPerByte(rate));
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteStall.count());
    return timeouts;
}

std::string describe(const DCB& dcb) {
    const char* parity = dcb.Parity == NOPARITY     ? "no parity"
                         : dcb.Parity == ODDPARITY  ? "odd parity"
                         : dcb.Parity == EVENPARITY ? "even parity"
                                                    : "mark or space parity";
    const char* stop = dcb.StopBits == ONESTOPBIT ? "1 stop bit" : "2 stop bits";
    const bool raw = dcb.fBinary && !dcb.fParity && !dcb.fErrorChar && !dcb.fNull;
    const bool hardware = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    const bool software = dcb.fOutX || dcb.fInX;
    std::string text = std::to_string(dcb.BaudRate) + " bit/s, " + std::to_string(dcb.ByteSize) +
                       " data bits, " + parity + ", " + stop + ", " +
                       (raw ? "raw" : "NOT raw (bytes may be changed)");
    text += hardware && software ? ", RTS/CTS and XON/XOFF flow control"
            : hardware           ? ", RTS/CTS flow control"
            : software           ? ", XON/XOFF flow control"
                                 : ", no flow control";
    text += dcb.fDtrControl == DTR_CONTROL_DISABLE ? ", DTR off" : ", DTR on";
    text += dcb.fRtsControl == RTS_CONTROL_DISABLE ? ", RTS off" : ", RTS on";
    return text;
}

/// Errors that an overlapped call gives when the driver is gone, not merely busy.
bool lineGone(HANDLE line) {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(line, &errors, &status) == 0;
}

} // namespace

std::unique_ptr<SerialPort> SerialPort::open(const std::string& name, std::int32_t speedIndex,
                                             OpenFailure& result) {
    result = {};
    // Share mode 0: the port is ours alone until we close it.
    HANDLE line = CreateFileW(devicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (line == INVALID_HANDLE_VALUE) {
        result = {OpenFailure::Kind::CannotOpen, openReason(name, GetLastError())};
        return nullptr;
    }
    const auto refuse = [&](std::string reason) {
        CloseHandle(line);
        result = {OpenFailure::Kind::SettingsRefused, std::move(reason)};
        return nullptr;
    };
    const auto rate = baudRate(speedIndex);
    if (!rate) {
        return refuse("speed index " + std::to_string(speedIndex) + " is outside 0..8");
    }
    SavedLine found{};
    found.dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(line, &found.dcb) || !GetCommTimeouts(line, &found.timeouts)) {
        return refuse(name + ": " + win32::systemMessage(GetLastError()));
    }
    DCB wanted = found.dcb;
    makeRaw(wanted, *rate);
    COMMTIMEOUTS timeouts = timeoutsFor(std::chrono::milliseconds{3000}, *rate);
    DCB applied{};
    applied.DCBlength = sizeof(DCB);
    if (!SetCommState(line, &wanted) || !SetCommTimeouts(line, &timeouts) ||
        !GetCommState(line, &applied)) {
        const DWORD error = GetLastError();
        SetCommState(line, &found.dcb);
        return refuse(name + ": " + win32::systemMessage(error));
    }
    // A driver that cannot do the rate keeps another one; that is a refusal too.
    if (applied.BaudRate != static_cast<DWORD>(*rate)) {
        SetCommState(line, &found.dcb);
        return refuse(name + ": the driver keeps " + std::to_string(applied.BaudRate) +
                      " bit/s instead of " + std::to_string(*rate));
    }
    HANDLE io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (io == nullptr || wake == nullptr) {
        const DWORD error = GetLastError();
        for (HANDLE event : {io, wake}) {
            if (event != nullptr) {
                CloseHandle(event);
            }
        }
        SetCommState(line, &found.dcb);
        return refuse(name + ": " + win32::systemMessage(error));
    }
    // The input only, as on Linux: what the last user of the port wrote may still be leaving.
    PurgeComm(line, PURGE_RXCLEAR);
    Saved saved;
    std::memcpy(saved.bytes.data(), &found, sizeof found);
    return std::unique_ptr<SerialPort>(new SerialPort(line, io, wake, saved, *rate));
}

SerialPort::SerialPort(void* line, void* io, void* wake, const Saved& found, std::int32_t rate)
    : m_line(line)
    , m_io(io)
    , m_wake(wake)
    , m_found(found)
    , m_rate(rate) {}

SerialPort::~SerialPort() {
    // A line that went away takes no settings.
    if (!lost()) {
        SavedLine found{};
        std::memcpy(&found, m_found.bytes.data(), sizeof found);
        SetCommState(m_line, &found.dcb);
        SetCommTimeouts(m_line, &found.timeouts);
    }
    CloseHandle(m_line);
    CloseHandle(m_io);
    CloseHandle(m_wake);
}

std::size_t SerialPort::finish(void* overlapped, bool purgeEnds, std::chrono::milliseconds limit,
                               bool& completed) {
    auto* operation = static_cast<OVERLAPPED*>(overlapped);
    const std::uint64_t purgesAtStart = m_purges.load();
    const auto deadline = std::chrono::steady_clock::now() + limit + kDriverSlack;
    completed = false;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const std::array<HANDLE, 2> events{m_io, m_wake};
        const DWORD woke = WaitForMultipleObjects(
            2, events.data(), FALSE, static_cast<DWORD>(std::max<long long>(left.count(), 0)));
        if (woke == WAIT_OBJECT_0 + 1 && !cancelFlag().load() &&
            (!purgeEnds || m_purges.load() == purgesAtStart)) {
            continue; // a wake-up meant for an earlier call
        }
        if (woke != WAIT_OBJECT_0) {
            CancelIoEx(m_line, operation);
        }
        DWORD moved = 0;
        completed = GetOverlappedResult(m_line, operation, &moved, TRUE) != 0;
        if (!completed && GetLastError() != ERROR_OPERATION_ABORTED) {
            checkLine();
        }
        return moved;
    }
}

bool SerialPort::write(std::span<const std::uint8_t> bytes) {
    if (cancelFlag().load() || lost()) {
        return false;
    }
    OVERLAPPED operation{};
    operation.hEvent = m_io;
    ResetEvent(m_io);
    // The write completes once the driver has sent the bytes (or its time-out, derived from
    // the rate, has passed), as the caller's answer time-out expects.
    if (!WriteFile(m_line, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &operation) &&
        GetLastError() != ERROR_IO_PENDING) {
        checkLine();
        return false;
    }
    bool completed = false;
    const auto wireLimit = std::chrono::milliseconds(2 * millisecondsPerByte(m_rate) *
                                                     static_cast<long long>(bytes.size()));
    const std::size_t moved = finish(&operation, false, wireLimit + kWriteStall, completed);
    if (!completed) {
        // What a cancelled write left in the driver's queue must not reach the device later.
        PurgeComm(m_line, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    return completed && moved == bytes.size();
}

std::size_t SerialPort::read(std::span<std::uint8_t> into) {
    if (cancelFlag().load() || lost() || into.empty()) {
        return 0;
    }
    OVERLAPPED operation{};
    operation.hEvent = m_io;
    ResetEvent(m_io);
    // COMMTIMEOUTS end the read when `into` is full or the total time-out has passed.
    if (!ReadFile(m_line, into.data(), static_cast<DWORD>(into.size()), nullptr, &operation) &&
        GetLastError() != ERROR_IO_PENDING) {
        checkLine();
        return 0;
    }
    bool completed = false;
    return finish(&operation, true, m_readTimeout, completed);
}

void SerialPort::checkLine() const {
    if (lineGone(m_line)) {
        markLost();
    }
}

void SerialPort::setReadTimeout(std::chrono::milliseconds timeout) {
    m_readTimeout = timeout;
    COMMTIMEOUTS timeouts = timeoutsFor(timeout, m_rate);
    SetCommTimeouts(m_line, &timeouts);
}

void SerialPort::purge() {
    PurgeComm(m_line, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_purges.fetch_add(1);
    wakeReader();
}

void SerialPort::wakeReader() {
    SetEvent(m_wake);
}

std::string SerialPort::lineInForce() const {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    return GetCommState(m_line, &dcb) ? describe(dcb) : std::string();
}

bool SerialPort::usable() const {
    if (lost()) {
        return false;
    }
    if (lineGone(m_line)) {
        markLost();
        return false;
    }
    return true;
}

} // namespace krn
