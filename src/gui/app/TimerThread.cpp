#include "TimerThread.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: mmsystem.h builds on its types.
#include <mmsystem.h>
#endif

namespace krn::gui {

#ifdef _WIN32

namespace {

void CALLBACK nothing(UINT /*id*/, UINT /*message*/, DWORD_PTR /*user*/, DWORD_PTR /*unused1*/,
                      DWORD_PTR /*unused2*/) {}

} // namespace

void keepTimerThreadToTheEnd() {
    // The longest period there is (1,000,000 ms on Windows, 65,535 ms under Wine, which refuses
    // more): the thread wakes that seldom, for a call that does nothing.
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) != MMSYSERR_NOERROR) {
        return;
    }
    // Never killed: it must outlive every timer of Qt's, the last of which goes in the
    // application's teardown. Should the system refuse it, the program runs as it did before.
    static const MMRESULT kept = timeSetEvent(caps.wPeriodMax, caps.wPeriodMax, nothing, 0,
                                              TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
    (void)kept;
}

#else

void keepTimerThreadToTheEnd() {}

#endif

} // namespace krn::gui
