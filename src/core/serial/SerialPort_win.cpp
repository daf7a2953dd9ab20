#include "SerialPort.h"
#include "ports/PortPaths.h"
#include "util/SystemError_win.h"
#include "util/Utf16_win.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <windows.h>

namespace krn {

namespace {

/// How much longer than its time-outs allow an operation may take before it is ended: a driver
/// that ignores COMMTIMEOUTS (some virtual ports do) must not hang a read for ever.
constexpr std::chrono::milliseconds kDriverSlack{1000};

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

/// Reads return when the bytes asked for arrived or `readWait` has passed since the read began;
/// a wait of 0 returns what is there at once (all zeros would mean "wait for ever"). A write
/// fails once `writeLimit` has passed.
COMMTIMEOUTS timeoutsFor(std::chrono::milliseconds readWait, std::chrono::milliseconds writeLimit) {
    COMMTIMEOUTS timeouts{};
    if (readWait.count() <= 0) {
        timeouts.ReadIntervalTimeout = MAXDWORD;
    } else {
        timeouts.ReadTotalTimeoutConstant =
            static_cast<DWORD>(std::min<long long>(readWait.count(), MAXDWORD - 1));
    }
    timeouts.WriteTotalTimeoutConstant =
        static_cast<DWORD>(std::min<long long>(writeLimit.count(), MAXDWORD - 1));
    return timeouts;
}

/// The most that a write of `count` bytes may take: their wire time, and the time without
/// progress after which the POSIX port counts a line as stuck (line::writeStall()). The driver
/// tells us of no progress before the write completes, so the whole write gets both.
std::chrono::milliseconds writeLimit(std::size_t count, std::int32_t rate) {
    return std::chrono::ceil<std::chrono::milliseconds>(line::wireTime(count, rate)) +
           line::writeStall(rate);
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

struct SerialPort::Platform {
    HANDLE line = INVALID_HANDLE_VALUE;
    HANDLE io = nullptr;   // event of the overlapped read or write in progress
    HANDLE wake = nullptr; // event that purge() and cancel() set to end a wait
    DCB foundState{};      // what the port had before we opened it, put back on close
    COMMTIMEOUTS foundTimeouts{};
    COMMTIMEOUTS applied{}; // what the driver has now: a call that needs the same sets nothing

    /// Gives the driver `wanted` unless it has them already.
    void apply(COMMTIMEOUTS wanted) {
        if (std::memcmp(&wanted, &applied, sizeof wanted) != 0 && SetCommTimeouts(line, &wanted)) {
            applied = wanted;
        }
    }
};

namespace {

/// Waits for the overlapped operation in `own.io`; a wake-up ends it early when `ends` says
/// so, and so does `limit`, which the driver's own time-outs should make needless. The bytes
/// that it moved, and whether it completed on its own.
template <typename WakeEnds>
std::size_t finish(SerialPort::Platform& own, OVERLAPPED& operation, WakeEnds ends,
                   std::chrono::milliseconds limit, bool& completed) {
    const auto deadline = std::chrono::steady_clock::now() + limit + kDriverSlack;
    completed = false;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const std::array<HANDLE, 2> events{own.io, own.wake};
        const DWORD woke = WaitForMultipleObjects(
            2, events.data(), FALSE, static_cast<DWORD>(std::max<long long>(left.count(), 0)));
        if (woke == WAIT_OBJECT_0 + 1 && !ends()) {
            continue; // a wake-up meant for an earlier call
        }
        if (woke != WAIT_OBJECT_0) {
            CancelIoEx(own.line, &operation);
        }
        DWORD moved = 0;
        completed = GetOverlappedResult(own.line, &operation, &moved, TRUE) != 0;
        return moved;
    }
}

/// One overlapped read under `timeouts`, which `wait` bounds; a wake-up ends it when `ends`
/// says so. The bytes that it moved; `gone` is set when the driver is gone.
template <typename WakeEnds>
std::size_t readUnder(SerialPort::Platform& own, std::span<std::uint8_t> into,
                      COMMTIMEOUTS timeouts, std::chrono::milliseconds wait, WakeEnds ends,
                      bool& gone) {
    timeouts.WriteTotalTimeoutConstant = own.applied.WriteTotalTimeoutConstant;
    own.apply(timeouts);
    OVERLAPPED operation{};
    operation.hEvent = own.io;
    ResetEvent(own.io);
    if (!ReadFile(own.line, into.data(), static_cast<DWORD>(into.size()), nullptr, &operation) &&
        GetLastError() != ERROR_IO_PENDING) {
        gone = lineGone(own.line);
        return 0;
    }
    bool completed = false;
    const std::size_t got = finish(own, operation, ends, wait, completed);
    gone = !completed && GetLastError() != ERROR_OPERATION_ABORTED && lineGone(own.line);
    return got;
}

} // namespace

std::unique_ptr<SerialPort> SerialPort::open(const std::string& name, std::int32_t speedIndex,
                                             OpenFailure& result) {
    result = {};
    PlatformPointer own(new Platform);
    // Share mode 0: the port is ours alone until we close it.
    own->line =
        CreateFileW(win32::toUtf16(comDevicePath(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (own->line == INVALID_HANDLE_VALUE) {
        result = {OpenFailure::Kind::CannotOpen, openReason(name, GetLastError())};
        return nullptr;
    }
    const auto refuse = [&](std::string reason) {
        CloseHandle(own->line);
        result = {OpenFailure::Kind::SettingsRefused, std::move(reason)};
        return nullptr;
    };
    const auto rate = rateOf(speedIndex, result);
    if (!rate) {
        CloseHandle(own->line);
        return nullptr;
    }
    own->foundState.DCBlength = sizeof(DCB);
    if (!GetCommState(own->line, &own->foundState) ||
        !GetCommTimeouts(own->line, &own->foundTimeouts)) {
        return refuse(name + ": " + win32::systemMessage(GetLastError()));
    }
    DCB wanted = own->foundState;
    makeRaw(wanted, *rate);
    COMMTIMEOUTS timeouts =
        timeoutsFor(line::kOpenReadTimeout, writeLimit(line::writePiece(*rate), *rate));
    DCB applied{};
    applied.DCBlength = sizeof(DCB);
    if (!SetCommState(own->line, &wanted) || !SetCommTimeouts(own->line, &timeouts) ||
        !GetCommState(own->line, &applied)) {
        const DWORD error = GetLastError();
        SetCommState(own->line, &own->foundState);
        return refuse(name + ": " + win32::systemMessage(error));
    }
    own->applied = timeouts;
    // A driver that cannot do the rate keeps another one; that is a refusal too.
    if (applied.BaudRate != static_cast<DWORD>(*rate)) {
        SetCommState(own->line, &own->foundState);
        return refuse(name + ": the driver keeps " + std::to_string(applied.BaudRate) +
                      " bit/s instead of " + std::to_string(*rate));
    }
    own->io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    own->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (own->io == nullptr || own->wake == nullptr) {
        const DWORD error = GetLastError();
        for (HANDLE event : {own->io, own->wake}) {
            if (event != nullptr) {
                CloseHandle(event);
            }
        }
        SetCommState(own->line, &own->foundState);
        return refuse(name + ": " + win32::systemMessage(error));
    }
    // The input only, as on Linux: what the last user of the port wrote may still be leaving.
    PurgeComm(own->line, PURGE_RXCLEAR);
    return std::make_unique<SerialPort>(std::move(own), *rate);
}

void SerialPort::PlatformDeleter::operator()(Platform* platform) const {
    delete platform;
}

SerialPort::~SerialPort() {
    Platform& own = *m_platform;
    // A line that went away takes no settings.
    if (!lost()) {
        SetCommState(own.line, &own.foundState);
        SetCommTimeouts(own.line, &own.foundTimeouts);
    }
    CloseHandle(own.line);
    CloseHandle(own.io);
    CloseHandle(own.wake);
}

bool SerialPort::write(std::span<const std::uint8_t> bytes) {
    if (cancelFlag().load() || lost()) {
        return false;
    }
    Platform& own = *m_platform;
    const std::chrono::milliseconds limit = writeLimit(bytes.size(), m_rate);
    COMMTIMEOUTS timeouts = own.applied;
    timeouts.WriteTotalTimeoutConstant = timeoutsFor({}, limit).WriteTotalTimeoutConstant;
    own.apply(timeouts);
    OVERLAPPED operation{};
    operation.hEvent = own.io;
    ResetEvent(own.io);
    // The write completes once the driver has sent the bytes (or its time-out has passed), as
    // the caller's answer time-out expects.
    if (!WriteFile(own.line, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &operation) &&
        GetLastError() != ERROR_IO_PENDING) {
        if (lineGone(own.line)) {
            lineWentAway();
        }
        return false;
    }
    bool completed = false;
    const std::size_t moved = finish(
        own, operation, [this] { return cancelFlag().load(); }, limit, completed);
    if (!completed) {
        if (GetLastError() != ERROR_OPERATION_ABORTED && lineGone(own.line)) {
            lineWentAway();
        }
        // What a cancelled write left in the driver's queue must not reach the device later.
        PurgeComm(own.line, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    return completed && moved == bytes.size();
}

std::size_t SerialPort::read(std::span<std::uint8_t> into) {
    if (cancelFlag().load() || lost() || into.empty()) {
        return 0;
    }
    // COMMTIMEOUTS end the read when `into` is full or the wait has passed.
    const std::chrono::milliseconds wait = readWaitFor(into.size());
    bool gone = false;
    const std::size_t got =
        readUnder(*m_platform, into, timeoutsFor(wait, {}), wait, wakeEnds(), gone);
    if (gone) {
        lineWentAway();
    }
    return got;
}

std::size_t SerialPort::readArrived(std::span<std::uint8_t> into) {
    if (cancelFlag().load() || lost() || into.empty()) {
        return 0;
    }
    // Both intervals at MAXDWORD and a total constant: the read returns as soon as one byte is
    // there, with every byte that is, or with none once the wait has passed.
    const std::chrono::milliseconds wait = readWaitFor(1);
    COMMTIMEOUTS firstByte = timeoutsFor(wait, {});
    firstByte.ReadIntervalTimeout = MAXDWORD;
    firstByte.ReadTotalTimeoutMultiplier = MAXDWORD;
    bool gone = false;
    std::size_t got = readUnder(*m_platform, into, firstByte, wait, wakeEnds(), gone);
    const auto gather = line::gatherWait(into.size(), m_rate);
    if (gone) {
        lineWentAway();
    }
    if (got == 0 || got == into.size() || gather <= std::chrono::nanoseconds::zero()) {
        return got;
    }
    // One wake-up for a handful of bytes: the ones behind the first are on their way. A purge
    // or a cancel sets the wake event and ends the gathering early, with what came.
    const auto gatherMs = std::chrono::ceil<std::chrono::milliseconds>(gather);
    if (WaitForSingleObject(m_platform->wake, static_cast<DWORD>(gatherMs.count())) ==
        WAIT_OBJECT_0) {
        return got;
    }
    // A wait of 0 takes what is there at once.
    got += readUnder(*m_platform, into.subspan(got), timeoutsFor({}, {}), {}, wakeEnds(), gone);
    if (gone) {
        lineWentAway();
    }
    return got;
}

void SerialPort::lineWentAway() {
    // A COM port's name is not held by anything of ours beyond the handle.
    markLost();
}

void SerialPort::purge() {
    PurgeComm(m_platform->line, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_purges.fetch_add(1);
    wakeReader();
}

void SerialPort::wakeReader() {
    SetEvent(m_platform->wake);
}

std::string SerialPort::lineInForce() const {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    return GetCommState(m_platform->line, &dcb) ? describe(dcb) : std::string();
}

bool SerialPort::lineAnswers() const {
    return !lineGone(m_platform->line);
}

} // namespace krn
