#pragma once

#include <functional>

namespace krn::cli {

/// Runs `work` on a thread that nobody joins: a stopping station walks away from a call that
/// blocks without a bound (a host-name lookup, a cancel sent to a frozen server). Only the
/// process's end waits for such threads, and for kExitWait at most: the libraries they run in
/// (libpq, and Kerberos under it) tear down their own state when the process ends, and a
/// thread that has just left them must be seen to have left before that happens. One still
/// blocked after the wait ends with the process, as before.
void startUnwaitedThread(std::function<void()> work);

} // namespace krn::cli
