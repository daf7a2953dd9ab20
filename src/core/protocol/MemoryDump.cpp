#include "MemoryDump.h"

#include "BlockReceiver.h"
#include "ByteOrder.h"
#include "ConfigImage.h"
#include "Marker.h"
#include "util/OutputFile.h"

#include <array>

namespace krn {
namespace {

constexpr std::size_t kBlockCheckOffset = 0xDF00;

// The block carries the low 16 bits of the sum of the bytes before it, high byte first.
bool blockCheckMatches(std::span<const std::uint8_t, kDumpBlockSize> block) {
    const std::uint32_t sum = image::byteSum(block.first(kBlockCheckOffset));
    return block[kBlockCheckOffset] == ((sum >> 8) & 0xFF) &&
           block[kBlockCheckOffset + 1] == (sum & 0xFF);
}

// True when the block came whole and passed both checks; it then fills the buffer's front.
bool receiveDump(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings) {
    port.purge();
    sendMarker(port, buffer.bytes(), CommandCode::Dump);
    port.setReadTimeout(timings.echo);
    if (!readEcho(port, buffer.bytes(), CommandCode::Dump)) {
        return false;
    }
    const auto block = buffer.bytes().first<kDumpBlockSize>();
    const std::size_t position = receiveBlock(port, block, timings);
    // Bytes of the sum that do not come count as zero, in their places.
    std::array<std::uint8_t, 4> blockSum{};
    (void)port.read(blockSum);
    return blockCheckMatches(block) && image::byteSum(block) == bigEndian32(blockSum) &&
           position == kDumpBlockSize;
}

} // namespace

DumpResult dumpMemory(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings,
                      const std::filesystem::path& file) {
    if (!receiveDump(port, buffer, timings)) {
        return DumpResult::TransferFailed;
    }
    const auto block = buffer.first(kDumpBlockSize);
    return writeOutput(file, block).ok() ? DumpResult::Ok : DumpResult::FileNotWritten;
}

} // namespace krn
