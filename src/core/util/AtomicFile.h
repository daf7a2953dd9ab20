#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace krn {

/// How writing a whole file ended. `error` is the errno of the failing call (0 on success).
struct WriteOutcome {
    enum class Status { Ok, CannotCreate, AccessDenied, DiskFull, WriteFailed };
    Status status = Status::Ok;
    int error = 0;

    [[nodiscard]] bool ok() const { return status == Status::Ok; }
};

/// Replaces `target` with exactly `bytes`, or leaves it as it was: the bytes go to a temporary
/// file beside the target, are flushed to the disk, and the temporary file is renamed over the
/// target. A failure at any step (full disk, no permission, killed process) removes the
/// temporary file and never leaves a half-written target.
[[nodiscard]] WriteOutcome writeFileAtomically(const std::filesystem::path& target,
                                               std::span<const std::uint8_t> bytes);

} // namespace krn
