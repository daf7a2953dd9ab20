/*
 * Makes a failing standard output visible: writes to a closed pipe fail with an error instead of
 * raising a signal, and the end of the run checks that everything buffered reached standard
 * output.
 */
#include "StandardOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace krn::cli {

void ignoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

ExitCode finishStandardOutput(ExitCode result) {
    std::cout.flush();
    // errno is cleared so that a failure seen only through ferror or cout's state reports "write
    // error" rather than an old code.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0 && std::cout.good()) {
        return result;
    }
    const int error = errno;
    std::fprintf(stderr, "krn570ctl: standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    // A run that already failed keeps its own code.
    return result == ExitCode::Success ? ExitCode::Failure : result;
}

} // namespace krn::cli
