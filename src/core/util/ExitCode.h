#pragma once

#include <array>
#include <string_view>

namespace krn {

/// What a shell reports for a program that a signal ended: this plus the signal's number.
inline constexpr int kSignalBase = 128;

/// The exit statuses of the three programs, one table for all of them: krn570ctl uses every
/// code; krn570config and krn570sim end with Success, Failure or Usage.
enum class ExitCode : int {
    Success = 0,
    Failure = 1, // a difference, a device that failed, or an output that could not be written
    Usage = 2,
    FileError = 3,
    HungUp = kSignalBase + 1,      // SIGHUP
    Interrupted = kSignalBase + 2, // SIGINT; Ctrl-C on Windows
    Terminated = kSignalBase + 15, // SIGTERM; Ctrl-Break or the console closing on Windows
};

/// Every exit status and what it stands for: the manual page's EXIT STATUS section names
/// these and no others (a test compares them).
struct ExitStatus {
    ExitCode code;
    std::string_view meaning;
};
inline constexpr std::array<ExitStatus, 7> kExitStatuses{{
    {ExitCode::Success, "success"},
    {ExitCode::Failure, "a difference, a device that failed, or an output not written"},
    {ExitCode::Usage, "a usage error"},
    {ExitCode::FileError, "a file error"},
    {ExitCode::HungUp, "ended by SIGHUP"},
    {ExitCode::Interrupted, "ended by SIGINT (Ctrl-C)"},
    {ExitCode::Terminated, "ended by SIGTERM"},
}};

/// What main() returns for `code`.
[[nodiscard]] constexpr int exitStatus(ExitCode code) {
    return static_cast<int>(code);
}

/// True for the codes of a run that a signal ended.
[[nodiscard]] constexpr bool endedBySignal(ExitCode code) {
    return code == ExitCode::Interrupted || code == ExitCode::Terminated ||
           code == ExitCode::HungUp;
}

/// How bad an outcome is, for a run over several ports, which ends with its worst: a file
/// error, then any other failure, then success.
[[nodiscard]] constexpr int gravity(ExitCode code) {
    return code == ExitCode::FileError ? 2 : code == ExitCode::Success ? 0 : 1;
}

} // namespace krn
