#pragma once

#include <chrono>
#include <cstdio>

namespace krn::cli {

/// Waits at most `timeout` for `stream` to take more text. True when it will (or when the
/// write would report an error at once), false when the time ran out: the caller then looks at
/// whether it should still wait. Where a stream cannot be asked, true at once.
[[nodiscard]] bool waitStreamWritable(std::FILE* stream, std::chrono::milliseconds timeout);

} // namespace krn::cli
