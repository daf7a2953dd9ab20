#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace krn::line {

/// How applying the line settings ended; `error` is the errno of the failing call.
struct LineResult {
    enum class Status { Ok, CannotReport, Refused };
    Status status = Status::Ok;
    int error = 0;
};

/// The line settings a terminal had, kept as the driver reported them so that they can be put
/// back as they were; opaque, since the kernel's types must not meet <termios.h>.
struct SavedSettings {
    std::array<unsigned char, 64> bytes{};
    bool valid = false;
};

/// The settings of the open terminal `fd` as they are now; not valid when it reports none.
[[nodiscard]] SavedSettings saveSettings(int fd);

/// Puts back settings that saveSettings() took.
void restoreSettings(int fd, const SavedSettings& saved);

/// Puts the open terminal `fd` into raw 8N1 at `rate` bit/s (any rate, not only the standard
/// ones), no flow control, receiver on, modem lines ignored; then checks that the driver kept
/// the rate. Members the line discipline does not need keep what the driver reported.
[[nodiscard]] LineResult applyRawSettings(int fd, std::int32_t rate);

/// The line settings in force on `fd`, as the driver reports them, for a person: "38400 bit/s,
/// 8 data bits, no parity, 1 stop bit, raw, no flow control, DTR on, RTS off". Empty when the
/// driver will not tell.
[[nodiscard]] std::string describeLine(int fd);

/// Raises DTR and lowers RTS. A line without modem-control lines (a pseudo-terminal) is fine.
void setModemLines(int fd);

} // namespace krn::line
