#pragma once

namespace krn::cli {

/// The exit status of krn570ctl.
enum class ExitCode : int {
    Success = 0,
    Failure = 1, // a difference, or a device that failed
    Usage = 2,
    FileError = 3,
};

} // namespace krn::cli
