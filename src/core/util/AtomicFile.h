#pragma once

#include "WriteOutcome.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace krn {

/// Replaces the regular file `target` with exactly `bytes`, or leaves it as it was: the bytes
/// go to an unnamed temporary file in the target's directory, are flushed to the disk, and the
/// file is given a name and renamed over the target only when complete. A failure at any step
/// (full disk, no permission) removes the temporary file and never leaves a half-written
/// target; a killed process leaves nothing where the file system has unnamed files, and on
/// others the next save in that directory removes what it left.
[[nodiscard]] WriteOutcome writeFileAtomically(const std::filesystem::path& target,
                                               std::span<const std::uint8_t> bytes);

} // namespace krn
