// Any bytes as a configuration image, both as received (the checksum rarely matches) and with
// the checksum made right so that every slot is decoded. Decoded texts stay within their slot
// and within the kept characters; the index is 0 to 8; encoding what was decoded and decoding
// again changes nothing but the cut of full 64-character slots.
#include "protocol/ConfigImage.h"

#include <algorithm>
#include <cstdlib>

namespace {

using krn::image::Image;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkDecoded(const krn::ConfigFields& fields) {
    check(fields.FiscalMemoryType >= 0 && fields.FiscalMemoryType <= 8);
    krn::ConfigFields cut = fields;
    for (auto& text : cut.texts) {
        check(text.size() <= 64);
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            check((byte >= 32 && byte <= 127) || byte == 16 || byte == 19);
        }
        text.resize(std::min<std::size_t>(text.size(), 63));
    }
    check(krn::image::decode(krn::image::encodeImage(fields)) == cut);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Image image{};
    if (size == image.size()) {
        std::copy_n(data, size, image.begin());
        checkDecoded(krn::image::decode(image));
    } else {
        // Shorter inputs fill the payload, so the fuzzer works on the slots, not on 16 KiB.
        std::copy_n(data, std::min(size, krn::image::kPayloadSize),
                    image.begin() + krn::image::kPayloadOffset);
    }
    const std::uint32_t sum =
        krn::image::byteSum(std::span(image).subspan(krn::image::kPayloadOffset));
    for (std::size_t i = 0; i < 4; ++i) {
        image[i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
    }
    check(krn::image::checksumMatches(image));
    checkDecoded(krn::image::decode(image));
    return 0;
}
