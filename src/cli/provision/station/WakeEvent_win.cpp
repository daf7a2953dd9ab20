#include "provision/station/WakeEvent.h"

#include "util/SystemError_win.h"

#include <stdexcept>
#include <windows.h>

namespace krn::cli {

WakeEvent::WakeEvent()
    : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (m_event == nullptr) {
        throw std::runtime_error("CreateEvent: " + win32::systemMessage(GetLastError()));
    }
}

WakeEvent::~WakeEvent() {
    CloseHandle(m_event);
}

void WakeEvent::raise() {
    SetEvent(m_event);
}

void WakeEvent::clear() {
    ResetEvent(m_event);
}

void WakeEvent::wait(std::optional<Waitable> other,
                     std::optional<std::chrono::milliseconds> timeout) {
    const HANDLE events[2] = {m_event, other ? reinterpret_cast<HANDLE>(*other) : nullptr};
    WaitForMultipleObjects(other ? 2 : 1, events, FALSE,
                           timeout ? static_cast<DWORD>(timeout->count()) : INFINITE);
    clear();
}

} // namespace krn::cli
