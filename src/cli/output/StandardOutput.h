#pragma once

#include "util/ExitCode.h"

#include <filesystem>
#include <string>

namespace krn::cli {

/// Readies the standard streams before anything is written: a closed output pipe shows up as a
/// failed write (EPIPE) instead of a signal that would kill the program in the middle of an
/// exchange with a device. On Windows, the console shows UTF-8 and the streams carry bytes
/// unchanged (no CR added before LF), as on Linux.
void prepareStandardStreams();

/// Flushes standard output. A result that did not reach it (a full disk, a closed pipe) turns
/// a success into a failure, said on standard error: the caller must not take a result it
/// never got for one.
[[nodiscard]] ExitCode finishStandardOutput(ExitCode result);

/// The path of a file argument: "-" names standard output, which from then on carries that
/// file's bytes alone; the result lines go to standard error instead.
[[nodiscard]] std::filesystem::path outputPath(const std::string& argument);

/// Whether standard output carries a file, so that nothing else may be written to it.
[[nodiscard]] bool standardOutputCarriesFile();

} // namespace krn::cli
