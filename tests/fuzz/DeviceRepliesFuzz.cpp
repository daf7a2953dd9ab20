// Any bytes from a device to the host's protocol receivers: the connection (probe, clock read,
// set and read back), the image read and write, the memory dump and the signal poll, each fed
// through the scripted port of the unit tests (DeviceReplyScript.h gives the input's layout).
// No receiver crashes or reads beyond its buffer; every result says one thing: a handshake is
// ready with its message or failed with a reason; a failed image read gives empty settings; a
// dump file exists only after a dump that passed its checks, and holds the whole block; a signal
// level is 0..5 and taken only from a "+CIND:" report.
#include "DeviceReplyScript.h"
#include "FakePort.h"
#include "FuzzInput.h"
#include "protocol/ConfigImage.h"
#include "protocol/ConnectionSequence.h"
#include "protocol/ImageTransfer.h"
#include "protocol/MemoryDump.h"
#include "protocol/SignalPoll.h"

#include <cstdlib>
#include <filesystem>

namespace {

using krn::fuzz::check;
namespace fs = std::filesystem;

krn::ProtocolTimings timings() {
    krn::ProtocolTimings timings;
    timings.probePause = std::chrono::milliseconds{0};
    return timings;
}

void connect(krn::test::FakePort& port, krn::TransferBuffer& buffer) {
    const auto result =
        krn::runHandshake(port, buffer, timings(), [] { return krn::fuzz::kHostTime; });
    check(result.ready()
              ? result.reason.empty() && !result.message.empty()
              : !result.reason.empty() && result.message.empty() && !result.synchronized);
}

void readImage(krn::test::FakePort& port, krn::TransferBuffer& buffer) {
    const auto result = krn::readImage(port, buffer, timings());
    if (!result.ok || !result.checksumMatched) {
        check(result.fields == krn::ConfigFields{});
        return;
    }
    check(result.fields.FiscalMemoryType >= 0 && result.fields.FiscalMemoryType <= 8);
    for (const auto& text : result.fields.texts) {
        check(text.size() <= krn::image::kMaxTextLength + 1);
        for (const char c : text) {
            check(krn::image::survivesCleaning(static_cast<std::uint8_t>(c)));
        }
    }
}

void writeImage(krn::test::FakePort& port, krn::TransferBuffer& buffer) {
    if (krn::writeImage(port, buffer, timings(), krn::ConfigFields::defaults())) {
        const auto writes = port.writes();
        check(writes.size() == 2 && writes[1].size() == krn::image::kPayloadSize);
    }
}

void dump(krn::test::FakePort& port, krn::TransferBuffer& buffer) {
    static const fs::path directory = [] {
        char name[] = "/tmp/krn-dump-fuzz-XXXXXX";
        check(::mkdtemp(name) != nullptr);
        return fs::path(name);
    }();
    const fs::path file = directory / "KRN570.dmp";
    fs::remove(file);
    const auto result = krn::dumpMemory(port, buffer, timings(), file);
    std::error_code error;
    const auto size = fs::file_size(file, error);
    check(result == krn::DumpResult::Ok ? !error && size == krn::kDumpBlockSize
                                        : !fs::exists(file));
}

void signal(krn::test::FakePort& port) {
    const auto reading = krn::pollSignal(port, timings());
    check(reading.level >= 0 && reading.level <= 5 && reading.reply.size() <= 20 &&
          reading.reply.find('\0') == std::string::npos);
    check(reading.level == 0 || reading.reply.find("+CIND:") != std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using krn::fuzz::HostOperation;
    if (size == 0) {
        return 0;
    }
    krn::test::FakePort port;
    for (const auto reply : krn::fuzz::split({data + 1, size - 1}, krn::fuzz::kNextReply)) {
        std::vector<krn::test::Bytes> parts;
        for (const auto part : krn::fuzz::split(reply, krn::fuzz::kPause)) {
            parts.emplace_back(part.begin(), part.end());
        }
        port.replyInParts(std::move(parts));
    }
    krn::TransferBuffer buffer;
    switch (static_cast<HostOperation>(data[0] % static_cast<std::uint8_t>(HostOperation::Count))) {
    case HostOperation::Connect:
        connect(port, buffer);
        break;
    case HostOperation::ReadImage:
        readImage(port, buffer);
        break;
    case HostOperation::WriteImage:
        writeImage(port, buffer);
        break;
    case HostOperation::Dump:
        dump(port, buffer);
        break;
    case HostOperation::Signal:
        signal(port);
        break;
    case HostOperation::Count:
        break;
    }
    return 0;
}
