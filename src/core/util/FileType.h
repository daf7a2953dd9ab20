#pragma once

#include <string_view>
#include <sys/types.h>

namespace krn {

/// What a file that is not a regular file is, in words for a message ("a FIFO"); empty for a
/// regular file.
[[nodiscard]] std::string_view fileTypeName(mode_t mode);

} // namespace krn
