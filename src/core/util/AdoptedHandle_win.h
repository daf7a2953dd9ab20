#pragma once

namespace krn::win32 {

/// Hands the file `handle` that CreateFileW returned to a C runtime descriptor, which owns it
/// from then on, so that the core's descriptor-based code (writeAll, FileInputBuffer) serves
/// Windows files too. -1 with errno set when the open had failed (INVALID_HANDLE_VALUE: the
/// Win32 error, mapped) or the runtime has no descriptor left (the handle is then closed).
/// `flags` are the runtime's _O_ flags (_O_RDONLY, _O_APPEND...); _O_BINARY is always added.
[[nodiscard]] int adoptHandle(void* handle, int flags);

} // namespace krn::win32
