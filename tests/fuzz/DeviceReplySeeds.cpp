// Writes the seeds of DeviceRepliesFuzz into the directory given: a device that answers every
// operation as it should, so that the fuzzer starts from replies that pass every check and
// varies them from there.
// Usage: DeviceReplySeeds DIRECTORY
#include "DeviceReplies.h"
#include "DeviceReplyScript.h"
#include "DumpBlock.h"
#include "protocol/ClockRecord.h"
#include "protocol/ConfigImage.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using krn::CommandCode;
using krn::test::Bytes;
using krn::test::bytesOf;
using krn::test::echoOf;
using krn::test::join;

/// The operation's byte, then the replies separated as the fuzz target splits them.
Bytes script(krn::fuzz::HostOperation operation, const std::vector<Bytes>& replies) {
    // The first byte is the operation's own value, which the fuzz target maps back unchanged
    // through its modulo by Count.
    Bytes bytes{static_cast<std::uint8_t>(operation)};
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // The separator goes only between replies, so replies A and B give the operation byte, A,
        // "@@R@", B.
        if (i > 0) {
            bytes.insert(bytes.end(), krn::fuzz::kNextReply.begin(), krn::fuzz::kNextReply.end());
        }
        bytes.insert(bytes.end(), replies[i].begin(), replies[i].end());
    }
    return bytes;
}

Bytes clockReply() {
    // Encodes kHostTime, the time the fuzz target's handshake sets, so the read back matches the
    // clock just set.
    const auto record = krn::clockrecord::encode(krn::fuzz::kHostTime);
    // The clock record is framed by the ClockRead echo on both sides.
    return join({echoOf(CommandCode::ClockRead), Bytes(record.begin(), record.end()),
                 echoOf(CommandCode::ClockRead)});
}

} // namespace

int main(int argc, char** argv) {
    using krn::fuzz::HostOperation;
    // Exits with 2 on a wrong argument count, and with 1 when a seed cannot be written.
    if (argc != 2) {
        std::cerr << "usage: DeviceReplySeeds DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    // Succeeds if the directory already exists.
    std::filesystem::create_directories(directory);

    const auto image = krn::image::encodeImage(krn::test::sampleFields());
    const Bytes block = krn::sim::makeDumpBlock();
    krn::image::Payload payload{};
    // Only the returned sum is used: the write-image seed acknowledges the payload with it after
    // the echo.
    const std::uint32_t payloadSum =
        krn::image::encodePayload(krn::ConfigFields::defaults(), payload);
    // Connect gets five replies, one for each write of the host: probe, clock read, the two
    // ClockSet echoes and the clock read back.
    const std::vector<std::pair<std::string, Bytes>> seeds{
        {"connect", script(HostOperation::Connect,
                           {echoOf(CommandCode::Probe), clockReply(), echoOf(CommandCode::ClockSet),
                            echoOf(CommandCode::ClockSet), clockReply()})},
        {"read-image", script(HostOperation::ReadImage, {join({echoOf(CommandCode::ImageRead),
                                                               Bytes(image.begin(), image.end()),
                                                               echoOf(CommandCode::ImageRead)})})},
        {"write-image",
         script(HostOperation::WriteImage,
                {echoOf(CommandCode::ImageWrite),
                 join({krn::test::sumBytes(payloadSum), echoOf(CommandCode::ImageWrite)})})},
        {"dump",
         script(HostOperation::Dump, {join({echoOf(CommandCode::Dump), block,
                                            krn::test::sumBytes(krn::image::byteSum(block))})})},
        {"signal",
         script(HostOperation::Signal, {join({echoOf(CommandCode::Signal),
                                              bytesOf("\r\n+CIND: 4,3,0,0,0,0\r\n\r\nOK\r\n")})})},
    };
    // Each seed goes to a file named after its key, overwriting one left by an earlier run.
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(directory / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Stops at the first seed that fails to write; the seeds written before it stay on disk.
        if (!out) {
            std::cerr << "DeviceReplySeeds: cannot write " << (directory / name).string() << '\n';
            return 1;
        }
    }
    return 0;
}
