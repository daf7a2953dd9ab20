/*
 * Holds a process-wide flag, set once any argument names standard output as a file, which other
 * output code reads to send results elsewhere. It also flushes standard output at the end of the
 * run.
 */
#include "output/StandardOutput.h"

#include "util/Utf8Path.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace krn::cli {

namespace {

// The flag is atomic because port threads read it while arguments may set it.
std::atomic<bool> g_outputIsFile{false};

} // namespace

std::filesystem::path outputPath(const std::string& argument) {
    if (argument != "-") {
        return pathFromUtf8(argument);
    }
    g_outputIsFile.store(true);
    return "/dev/stdout";
}

bool standardOutputCarriesFile() {
    return g_outputIsFile.load();
}

ExitCode finishStandardOutput(ExitCode result) {
    std::cout.flush();
    // errno is cleared first so an earlier call's error is not blamed; when nothing sets it, the
    // message falls back to "write error".
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0 && std::cout.good()) {
        return result;
    }
    const int error = errno;
    std::fprintf(stderr, "krn570ctl: standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    // A result that was already a failure is kept as it is.
    return result == ExitCode::Success ? ExitCode::Failure : result;
}

} // namespace krn::cli
