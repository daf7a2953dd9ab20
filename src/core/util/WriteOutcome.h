#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace krn {

/// How writing a whole file ended. `error` is the errno of the failing call (0 on success).
struct WriteOutcome {
    enum class Status { Ok, CannotCreate, AccessDenied, DiskFull, WriteFailed };
    Status status = Status::Ok;
    int error = 0;

    [[nodiscard]] bool ok() const { return status == Status::Ok; }

    /// The outcome of a failed call: a permission or space problem by its errno, else `fallback`.
    [[nodiscard]] static WriteOutcome failed(Status fallback, int error);
};

/// Hands every byte to `fd`, resuming after signals; false with errno set when a write fails
/// (EIO when it takes nothing).
[[nodiscard]] bool writeAll(int fd, std::span<const std::uint8_t> bytes);
/// The same for text.
[[nodiscard]] bool writeAll(int fd, std::string_view text);

} // namespace krn
