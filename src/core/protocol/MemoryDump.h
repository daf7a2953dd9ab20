#pragma once

#include "ProtocolTimings.h"
#include "TransferBuffer.h"
#include "serial/Port.h"

#include <cstddef>
#include <filesystem>

namespace krn {

inline constexpr std::size_t kDumpBlockSize = 57344;

/// How a memory dump ended: "Error! Repeat the operation" for TransferFailed; for FileNotWritten
/// "KRN570.dmp is not written" (caption "ERROR") and then "Error! Repeat the operation".
enum class DumpResult { Ok, TransferFailed, FileNotWritten };

/// Purges, fetches the 57344-byte block (marker 0xC9), checks the block check, the block sum
/// and the count, and writes the block to `file` whole or not at all (an earlier file stays as
/// it was on any failure). The closing purge is the caller's, after it has reported the outcome.
[[nodiscard]] DumpResult dumpMemory(Port& port, TransferBuffer& buffer,
                                    const ProtocolTimings& timings,
                                    const std::filesystem::path& file);

} // namespace krn
