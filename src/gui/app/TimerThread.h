#pragma once

namespace krn::gui {

/// Keeps the system's multimedia-timer thread from ending while the program runs; call once,
/// first thing in main(). Nothing on other systems.
///
/// Qt for Windows runs every timer shorter than 20 ms (its animations, its short single shots)
/// as a multimedia timer, whose callbacks come on a thread of winmm's. Under Wine that thread
/// ends by itself as soon as the last such timer is gone, which is while the window closes: it
/// then runs its end (Qt's and the C runtime's per-thread clean-up) just as the process ends,
/// and Wine tears the process down under it, a segmentation fault after a clean exit. With one
/// timer of our own that never goes, the thread waits quietly until the process ends, as every
/// other thread of ours has already ended or waits by then.
void keepTimerThreadToTheEnd();

} // namespace krn::gui
