#include "provision/ledger/UnwaitedThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace krn::cli {
namespace {

// What the end of the process gives the threads that are still at work: one that has returned
// from its call is out within a millisecond or so, even on a loaded machine; one that is blocked
// may stay blocked for minutes, and the stop that ends the process must not wait for it.
constexpr std::chrono::milliseconds kExitWait{100};

struct Running {
    std::mutex mutex;
    std::condition_variable none;
    int count = 0; // guarded by mutex
};

// Never freed: a thread still blocked after the exit's wait uses it to its end.
Running& running() {
    static auto* const state = new Running;
    return *state;
}

// Made at the first thread's start, so destroyed in the exit before the shared libraries' own
// clean-up runs, which comes last.
struct ExitWait {
    ~ExitWait() {
        Running& state = running();
        std::unique_lock lock(state.mutex);
        (void)state.none.wait_for(lock, kExitWait, [&] { return state.count == 0; });
    }
};

} // namespace

void startUnwaitedThread(std::function<void()> work) {
    Running& state = running();
    static ExitWait exitWait;
    {
        const std::lock_guard lock(state.mutex);
        ++state.count;
    }
    try {
        std::thread([&state, work = std::move(work)] {
            work();
            const std::lock_guard lock(state.mutex);
            if (--state.count == 0) {
                state.none.notify_all();
            }
        }).detach();
    } catch (...) {
        const std::lock_guard lock(state.mutex);
        --state.count;
        throw;
    }
}

} // namespace krn::cli
