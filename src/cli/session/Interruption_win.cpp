// How an Interruption hears Ctrl-C, Ctrl-Break and the console closing on Windows; the rest of
// the class is the same everywhere.
#include "session/Interruption.h"

#include <mutex>
#include <windows.h>

namespace krn::cli {
namespace {

// The system calls the handler on a thread of its own, not in a signal context: it may take
// locks, so it hands the event to the Interruption directly.
std::mutex g_mutex;
Interruption* g_current = nullptr; // guarded by g_mutex

// Set when the current run has let go of its devices. The process lives as long as the event.
HANDLE runEnded() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Closing the console, logging off and shutting down end the process once the handler returns
// (Windows waits 5 s at most for it): the handler holds them off until the devices are
// released.
constexpr DWORD kMostWaitForRelease = 4500; // ms

BOOL WINAPI onControl(DWORD event) {
    {
        const std::lock_guard lock(g_mutex);
        if (g_current == nullptr) {
            return FALSE; // the default: the process ends
        }
        g_current->interrupt(event == CTRL_C_EVENT ? ExitCode::Interrupted : ExitCode::Terminated);
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        WaitForSingleObject(runEnded(), kMostWaitForRelease);
    }
    return TRUE;
}

} // namespace

struct Interruption::Platform {
    bool handlerAdded = false; // the console control handler hands the events on
};

Interruption::Interruption()
    : m_platform(std::make_unique<Platform>()) {
    ResetEvent(runEnded());
    const std::lock_guard lock(g_mutex);
    m_platform->handlerAdded = SetConsoleCtrlHandler(&onControl, TRUE) != 0;
    if (m_platform->handlerAdded) {
        g_current = this;
    }
}

Interruption::~Interruption() {
    if (!m_platform->handlerAdded) {
        return;
    }
    SetEvent(runEnded());
    SetConsoleCtrlHandler(&onControl, FALSE);
    const std::lock_guard lock(g_mutex);
    if (g_current == this) {
        g_current = nullptr;
    }
}

} // namespace krn::cli
