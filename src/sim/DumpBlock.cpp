#include "DumpBlock.h"

#include "protocol/ConfigImage.h"
#include "protocol/MemoryDump.h"

namespace krn::sim {

std::vector<std::uint8_t> makeDumpBlock() {
    std::vector<std::uint8_t> block(kDumpBlockSize);
    // Every byte value, in an order that repeats only rarely, so that a byte lost or
    // repeated on the way changes both sums.
    std::uint32_t state = 0x2545F491;
    for (std::uint8_t& byte : block) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    setBlockCheck(block);
    return block;
}

void setBlockCheck(std::span<std::uint8_t> block) {
    const std::uint32_t sum = image::byteSum(block.first(kBlockCheckOffset));
    block[kBlockCheckOffset] = static_cast<std::uint8_t>(sum >> 8);
    block[kBlockCheckOffset + 1] = static_cast<std::uint8_t>(sum);
}

} // namespace krn::sim
