#pragma once

namespace krn::cli {

/// The exit status of krn570ctl.
enum class ExitCode : int {
    Success = 0,
    Failure = 1, // a difference, a device that failed, or an output that could not be written
    Usage = 2,
    FileError = 3,
    HungUp = 129,      // SIGHUP, as a shell reports a program that the signal ended
    Interrupted = 130, // SIGINT
    Terminated = 143,  // SIGTERM
};

} // namespace krn::cli
