/*
 * Writes to a closed pipe then fail instead of ending the process.
 */
#include "output/StandardOutput.h"

#include <csignal>

namespace krn::cli {

void prepareStandardStreams() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace krn::cli
