/*
 * Implements WakeEvent with a manual-reset Win32 event. raise() sets it, clear() resets it, and
 * wait() returns when it or an optional second handle is signalled, then resets it.
 */
#include "provision/station/WakeEvent.h"

#include "util/SystemError_win.h"

#include <stdexcept>
#include <windows.h>

namespace krn::cli {

WakeEvent::WakeEvent()
    : m_handle(reinterpret_cast<Waitable>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {
    if (m_handle == 0) {
        throw std::runtime_error("CreateEvent: " + win32::systemMessage(GetLastError()));
    }
}

WakeEvent::~WakeEvent() {
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

void WakeEvent::raise() {
    SetEvent(reinterpret_cast<HANDLE>(m_handle));
}

void WakeEvent::clear() {
    ResetEvent(reinterpret_cast<HANDLE>(m_handle));
}

void WakeEvent::wait(std::optional<Waitable> other,
                     std::optional<std::chrono::milliseconds> timeout) {
    const HANDLE events[2] = {reinterpret_cast<HANDLE>(m_handle),
                              other ? reinterpret_cast<HANDLE>(*other) : nullptr};
    WaitForMultipleObjects(other ? 2 : 1, events, FALSE,
                           timeout ? static_cast<DWORD>(timeout->count()) : INFINITE);
    clear();
}

} // namespace krn::cli
