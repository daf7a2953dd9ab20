#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace krn::test {

/// How to run a program for a test. Everything has a default that suits a short command.
struct ProcessOptions {
    std::string input{}; ///< written to the program's standard input, then closed
    std::filesystem::path workingDirectory{};       ///< empty: the test's own
    std::map<std::string, std::string> environment; ///< set on top of the test's environment
    std::chrono::milliseconds timeLimit{30000};     ///< the program is killed when it runs longer
};

/// What a finished program left behind.
struct ProcessResult {
    int exitCode = -1;     ///< the exit status; -1 when the program was ended by a signal
    int signal = 0;        ///< the signal that ended it, 0 when it exited
    bool timedOut = false; ///< it ran past the time limit and was killed
    std::string out;       ///< everything it wrote to standard output
    std::string err;       ///< everything it wrote to standard error
};

/// Runs `program` (a path, or a name looked up in PATH) with `arguments` and waits for it,
/// capturing both output streams. Never hangs: past the time limit the program is killed.
/// A program that cannot be started shows as exit code 127 with the reason on `err`.
[[nodiscard]] ProcessResult runProcess(const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments,
                                       const ProcessOptions& options = {});

} // namespace krn::test
