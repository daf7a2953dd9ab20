#pragma once

#include "ChildProcess.h"

#include <sys/types.h>

namespace krn::test {

/// Another live program for tests that need one (the holder of a lock, say): /bin/sleep,
/// running under the command name "sleep" by the time the constructor returns. The
/// destructor ends it.
class SleepingProcess {
public:
    SleepingProcess();

    [[nodiscard]] pid_t pid() const { return m_process.pid(); }

    /// Ends it and reaps it: its PID names no process any more.
    void end();

private:
    ChildProcess m_process;
};

} // namespace krn::test
