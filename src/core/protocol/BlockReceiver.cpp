#include "BlockReceiver.h"

#include <string>

namespace krn {

std::size_t receiveBlock(Port& port, std::span<std::uint8_t> block,
                         const ProtocolTimings& timings) {
    if (block.empty()) {
        return 0;
    }
    port.setReadTimeout(timings.echo);
    (void)port.read(block.first(1));
    port.setReadTimeout(timings.nextByte);
    std::size_t position = 1;
    // The time-out is a limit on silence: each read takes whatever has come since the last.
    while (position < block.size()) {
        const std::size_t got = port.readArrived(block.subspan(position));
        if (got == 0) {
            break;
        }
        position += got;
        port.progress(position, block.size());
    }
    if (position < block.size()) {
        port.step("the block ended after " + std::to_string(position) + " of " +
                  std::to_string(block.size()) + " bytes");
    }
    return position;
}

} // namespace krn
