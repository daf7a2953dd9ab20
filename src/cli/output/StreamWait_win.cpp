// Windows cannot tell whether a console or an anonymous pipe would take a write without
// making it: the write itself waits.
#include "output/StreamWait.h"

namespace krn::cli {

bool waitStreamWritable(std::FILE* /*stream*/, std::chrono::milliseconds /*timeout*/) {
    return true;
}

} // namespace krn::cli
