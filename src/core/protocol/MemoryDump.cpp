#include "MemoryDump.h"

#include "BlockReceiver.h"
#include "ByteOrder.h"
#include "ConfigImage.h"
#include "Marker.h"
#include "util/HexText.h"
#include "util/OutputFile.h"

#include <array>
#include <string>

namespace krn {
namespace {

constexpr std::size_t kBlockCheckOffset = 0xDF00;

// The block carries the low 16 bits of the sum of the bytes before it, high byte first.
bool blockCheckMatches(Port& port, std::span<const std::uint8_t, kDumpBlockSize> block) {
    const std::uint32_t sum = image::byteSum(block.first(kBlockCheckOffset));
    const bool matches = block[kBlockCheckOffset] == ((sum >> 8) & 0xFF) &&
                         block[kBlockCheckOffset + 1] == (sum & 0xFF);
    port.step(matches ? "block check matches" : "block check does not match the bytes before it");
    return matches;
}

bool blockSumMatches(Port& port, std::span<const std::uint8_t, kDumpBlockSize> block,
                     std::span<const std::uint8_t, 4> blockSum) {
    const std::uint32_t sent = bigEndian32(blockSum);
    const std::uint32_t sum = image::byteSum(block);
    port.step(sent == sum ? "block sum " + hex32(sent) + " matches"
                          : "block sum " + hex32(sent) + " does not match the sum " + hex32(sum) +
                                " of the block");
    return sent == sum;
}

// True when the block came whole and passed both checks; it then fills the buffer's front.
bool receiveDump(Port& port, TransferBuffer& buffer, const ProtocolTimings& timings) {
    port.purge();
    port.step("memory dump: " + std::to_string(kDumpBlockSize) + " bytes");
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
    const bool checked = blockCheckMatches(port, block);
    return blockSumMatches(port, block, blockSum) && checked && position == kDumpBlockSize;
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
