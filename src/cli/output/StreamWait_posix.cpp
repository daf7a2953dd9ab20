/*
 * Polls the stream's descriptor for room to write; false only when the timeout runs out first.
 */
#include "output/StreamWait.h"

#include <poll.h>

namespace krn::cli {

bool waitStreamWritable(std::FILE* stream, std::chrono::milliseconds timeout) {
    pollfd entry{::fileno(stream), POLLOUT, 0};
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) != 0;
}

} // namespace krn::cli
