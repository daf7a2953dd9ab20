/*
 * Tests the image read and write exchanges against a scripted fake port, checking both the outcome
 * and the exact writes and reads, with their sizes and time-outs. A read sends the read marker
 * once and waits for a 16-byte echo. It then takes the image one byte per read and ends with a
 * 16-byte trailer. The echo and the trailer are judged by their byte count and sum, not byte for
 * byte. A write sends the marker and awaits the echo, then sends the payload in one write and
 * reads back a 4-byte sum and a trailer. The expected bytes come from the production image
 * encoder.
 */
#include "protocol/ImageTransfer.h"

#include "DeviceReplies.h"
#include "FakePort.h"
#include "protocol/ConfigImage.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace krn::test {
namespace {

using std::chrono::milliseconds;

// The full image as it travels over the line, built by the same encoder whose output the read
// decodes, so a round trip must give the sample settings back.
Bytes imageOf(const ConfigFields& fields) {
    const image::Image image = image::encodeImage(fields);
    return Bytes(image.begin(), image.end());
}

// Each read gets a fresh transfer buffer and instant timings. The fake port never waits, so the
// time-outs show only in the recorded read requests.
ImageReadResult read(FakePort& port) {
    TransferBuffer buffer;
    return readImage(port, buffer, instantTimings());
}

TEST(ImageRead, ReceivesTheImageByteByByteAndDecodesIt) {
    FakePort port;
    const Bytes echo = echoOf(CommandCode::ImageRead);
    port.reply(join({echo, imageOf(sampleFields()), echo}));
    const ImageReadResult result = read(port);

    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.checksumMatched);
    EXPECT_EQ(result.fields, sampleFields());
    EXPECT_EQ(port.writes(), std::vector<Bytes>{markerOf(CommandCode::ImageRead)});
    const auto reads = port.reads();
    // One echo read, one read per image byte (16384 of them) and one trailer read.
    ASSERT_EQ(reads.size(), 1u + 16384 + 1);
    EXPECT_EQ(reads[0].requested, 16u);
    // The echo and the first image byte get the long 1000 ms wait. Every later byte and the
    // trailer get only 50 ms, so a device that stops mid-image ends the read after one short wait.
    EXPECT_EQ(reads[0].timeout, milliseconds{1000});
    EXPECT_EQ(reads[1].requested, 1u);
    EXPECT_EQ(reads[1].timeout, milliseconds{1000});
    EXPECT_TRUE(std::all_of(reads.begin() + 2, reads.end() - 1, [](const auto& r) {
        return r.requested == 1 && r.timeout == milliseconds{50};
    }));
    EXPECT_EQ(reads.back().requested, 16u);
    EXPECT_EQ(reads.back().timeout, milliseconds{50});
}

TEST(ImageRead, WrongImageChecksumGivesEmptySettingsWithoutFailing) {
    FakePort port;
    Bytes image = imageOf(sampleFields());
    // Flipping one bit leaves the framing intact but breaks the image checksum. The read still
    // counts as ok, and it hands back a default-constructed ConfigFields instead of the decoded
    // values.
    image[3] ^= 1;
    const Bytes echo = echoOf(CommandCode::ImageRead);
    port.reply(join({echo, image, echo}));
    const ImageReadResult result = read(port);
    ASSERT_TRUE(result.ok);
    EXPECT_FALSE(result.checksumMatched);
    EXPECT_EQ(result.fields, ConfigFields{});
}

TEST(ImageRead, FailsOnAShortOrWrongEchoTrailerOrImage) {
    const Bytes echo = echoOf(CommandCode::ImageRead);
    const Bytes image = imageOf(sampleFields());
    const Bytes cut(image.begin(), image.begin() + 10000);
    struct Case {
        const char* name;
        Bytes reply;
        bool ok;
    };
    // The first two cases pass because their bytes differ from the code but still sum to 16 times
    // it. The rest fail on count, on sum (the write code's echo), or on a cut image. With "cut,
    // then the trailer", the 10000 + 16 bytes fall far short of the image and the byte reads time
    // out.
    const Case cases[] = {
        {"mixed trailer with the right sum",
         join({echo, image, mixedEchoOf(CommandCode::ImageRead)}), true},
        {"mixed echo with the right sum", join({mixedEchoOf(CommandCode::ImageRead), image, echo}),
         true},
        {"silent device", {}, false},
        {"echo of fifteen bytes", join({shortEchoOf(CommandCode::ImageRead), image, echo}), false},
        {"echo of the write code", join({echoOf(CommandCode::ImageWrite), image, echo}), false},
        {"image cut after 10000 bytes", join({echo, cut}), false},
        {"image cut after 10000 bytes, then the trailer", join({echo, cut, echo}), false},
        {"no trailer", join({echo, image}), false},
        {"trailer of fifteen bytes", join({echo, image, shortEchoOf(CommandCode::ImageRead)}),
         false},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.reply(c.reply);
        EXPECT_EQ(read(port).ok, c.ok) << c.name;
        // Whatever the reply, the host writes only the marker; a read sends nothing after it.
        EXPECT_EQ(port.writes(), std::vector<Bytes>{markerOf(CommandCode::ImageRead)}) << c.name;
    }
}

Bytes payloadOf(const ConfigFields& fields) {
    Bytes payload(image::kPayloadSize);
    image::encodePayload(fields, std::span<std::uint8_t, image::kPayloadSize>(payload));
    return payload;
}

std::uint32_t sumOf(const Bytes& bytes) {
    return image::byteSum(bytes);
}

bool write(FakePort& port) {
    TransferBuffer buffer;
    // Filling the buffer with 0xAA first makes any stale byte visible in the payload write. The
    // write must therefore encode every payload byte afresh to match payloadOf.
    std::ranges::fill(buffer.bytes(), std::uint8_t{0xAA}); // left over from an earlier transfer
    return writeImage(port, buffer, instantTimings(), sampleFields());
}

TEST(ImageWrite, SendsThePayloadAfterTheEchoAndChecksTheDeviceSum) {
    FakePort port;
    const Bytes payload = payloadOf(sampleFields());
    // The first reply answers the marker with the echo; the second carries the device's sum and
    // the trailer.
    port.reply(echoOf(CommandCode::ImageWrite));
    port.reply(join({sumBytes(sumOf(payload)), echoOf(CommandCode::ImageWrite)}));

    EXPECT_TRUE(write(port));
    EXPECT_EQ(port.writes(), (std::vector<Bytes>{markerOf(CommandCode::ImageWrite), payload}));
    const auto reads = port.reads();
    // Three reads, all with the 1000 ms wait: the echo (16), the sum (4) and the trailer (16).
    ASSERT_EQ(reads.size(), 3u);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].requested, i == 1 ? 4u : 16u);
        EXPECT_EQ(reads[i].timeout, milliseconds{1000});
    }
}

TEST(ImageWrite, FailsOnAWrongEchoSumOrTrailer) {
    const Bytes payload = payloadOf(sampleFields());
    const Bytes echo = echoOf(CommandCode::ImageWrite);
    const Bytes sum = sumBytes(sumOf(payload));
    // Only three of the four sum bytes, then nothing: the sum read must time out and not accept a
    // partial sum.
    const Bytes sumThreeBytes(sum.begin(), sum.begin() + 3);
    struct Case {
        const char* name;
        Bytes echoReply;
        Bytes payloadReply;
        bool ok;
    };
    const Case cases[] = {
        {"mixed echo and trailer with the right sums", mixedEchoOf(CommandCode::ImageWrite),
         join({sum, mixedEchoOf(CommandCode::ImageWrite)}), true},
        {"silent device", {}, {}, false},
        {"echo of fifteen bytes", shortEchoOf(CommandCode::ImageWrite), join({sum, echo}), false},
        {"sum off by one", echo, join({sumBytes(sumOf(payload) + 1), echo}), false},
        {"sum of three bytes, then silence", echo, sumThreeBytes, false},
        {"sum but no trailer", echo, sum, false},
        {"trailer of fifteen bytes", echo, join({sum, shortEchoOf(CommandCode::ImageWrite)}),
         false},
        {"trailer of the read code", echo, join({sum, echoOf(CommandCode::ImageRead)}), false},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.reply(c.echoReply);
        port.reply(c.payloadReply);
        EXPECT_EQ(write(port), c.ok) << c.name;
        // In this table, only the 16-byte echoes are accepted. So the echo's size decides whether
        // the payload write should appear after the marker.
        const bool echoAccepted = c.echoReply.size() == 16;
        const std::vector<Bytes> expected =
            echoAccepted ? std::vector<Bytes>{markerOf(CommandCode::ImageWrite), payload}
                         : std::vector<Bytes>{markerOf(CommandCode::ImageWrite)};
        EXPECT_EQ(port.writes(), expected) << c.name;
    }
}

// Settings whose payload sum ends in a zero byte, so that a sum short of its last byte would
// still compare equal if the missing byte counted as zero.
ConfigFields fieldsWithSumEndingInZero() {
    ConfigFields fields = sampleFields();
    std::string& text = fields.text(Field::FtpPutPath);
    // The payload sum is recomputed every round instead of trusting the added character to land
    // exactly, so the loop ends only when the sum truly ends in zero. For example, with 156 as the
    // low byte, missing is 100 and character 100 is added. With 200 missing, the character is
    // capped at 126 and the next round works off the rest. With 5 missing, 5 + 96 = 101 is added,
    // keeping the text printable, and later rounds adjust.
    for (std::uint32_t sum = image::byteSum(payloadOf(fields)); sum % 256 != 0;
         sum = image::byteSum(payloadOf(fields))) {
        const std::uint32_t missing = 256 - sum % 256;
        text += static_cast<char>(missing >= 32 ? std::min(missing, 126u) : missing + 96);
    }
    return fields;
}

TEST(ImageWrite, TheDeviceSumMustArriveWhole) {
    const ConfigFields fields = fieldsWithSumEndingInZero();
    const Bytes sum = sumBytes(image::byteSum(payloadOf(fields)));
    // This is the premise of the test. With the last sum byte zero, a reader that padded a
    // three-byte sum with zero would match, so only a reader that demands all four bytes can fail
    // here.
    ASSERT_EQ(sum[3], 0);
    FakePort port;
    port.reply(echoOf(CommandCode::ImageWrite));
    // Three bytes of the sum, a pause longer than the wait for it, then the trailer.
    port.replyInParts({Bytes(sum.begin(), sum.begin() + 3), echoOf(CommandCode::ImageWrite)});
    TransferBuffer buffer;
    // The write must fail even though the bytes received, with the missing one taken as zero,
    // equal the true sum.
    EXPECT_FALSE(writeImage(port, buffer, instantTimings(), fields));
}

} // namespace
} // namespace krn::test
