#pragma once

#include "WriteOutcome.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace krn {

/// Writes `bytes` as the whole content of the output `target` names, respecting what it is:
/// - an open file of this process (`/dev/stdout`, `/dev/fd/N`, `/proc/self/fd/N`): written to
///   that descriptor as it stands, so that the shell's redirection decides where the bytes go;
/// - an existing file that is not a regular file (a character device such as `/dev/null`, a
///   FIFO, a socket): opened and written in place, never replaced;
/// - anything else, a regular file or a new one: replaced whole or not at all
///   (writeFileAtomically), through a symbolic link to the file that it names.
[[nodiscard]] WriteOutcome writeOutput(const std::filesystem::path& target,
                                       std::span<const std::uint8_t> bytes);

/// Whether `path` names one of this process's open descriptors (/dev/stdout and its kin), which
/// writeOutput writes to as it stands instead of replacing a file.
[[nodiscard]] bool namesOpenDescriptor(const std::filesystem::path& path);

} // namespace krn
