#pragma once

#include <string>

namespace krn::win32 {

/// The errno value that stands for a Win32 error code, so that the outcomes the core reports
/// (WriteOutcome, the settings file's) keep one meaning on both platforms: a full disk is
/// ENOSPC, a refused access EACCES, a file held by another program EWOULDBLOCK. Codes with no
/// counterpart become EIO.
[[nodiscard]] int errnoOf(unsigned long error);

/// The system's own text for a Win32 error code, in UTF-8, without its line end.
[[nodiscard]] std::string systemMessage(unsigned long error);

} // namespace krn::win32
