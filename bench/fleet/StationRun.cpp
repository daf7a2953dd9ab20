/*
 * Starts a station program with posix_spawn and waits for it to end. While it runs, it polls the
 * program every 20 ms for its current threads and descriptors and keeps the peaks. When it ends,
 * the kernel's wait4 account supplies its CPU time and peak resident memory. Its stdout and stderr
 * go to files in a scratch directory, which are read back once it has exited.
 */
#include "StationRun.h"

#include "ProcessCost.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace krn::bench {

namespace {

// How often the running station is looked at for its threads and descriptors: often enough to
// see the peak of a run that holds every device for a second or more.
constexpr std::chrono::milliseconds kSampleEvery{20};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// argv is the program path followed by args and a closing null. The pointers borrow the callers'
// strings, which outlive the spawn.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::filesystem::path& out, const std::filesystem::path& err) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, and the two outputs truncate any earlier run's files.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The bench's own descriptors (the emulators' pipes) are not the station's to count.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // No PATH search is done, so `program` must be a path. A failure to start throws instead of
    // returning a pid.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    return pid;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

StationRun StationRun::run(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& scratch) {
    StationRun result;
    const auto errPath = scratch / "station.err";
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = spawn(program, args, scratch / "station.out", errPath);
    int status = 0;
    rusage usage{};
    for (;;) {
        // With WNOHANG a 0 means the process still runs, so it is sampled and the loop sleeps. The
        // loop leaves once the process is reaped or wait4 fails for a reason other than a signal.
        const pid_t ended = ::wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            break;
        }
        const ProcessHoldings now = processHoldings(pid);
        result.peakThreads = std::max(result.peakThreads, now.threads);
        result.peakDescriptors = std::max(result.peakDescriptors, now.descriptors);
        std::this_thread::sleep_for(kSampleEvery);
    }
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A run ended by a signal gets 128 plus the signal number, as a shell reports it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
    result.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // kB
    result.output = readText(scratch / "station.out");
    result.errorOutput = readText(errPath);
    return result;
}

} // namespace krn::bench
