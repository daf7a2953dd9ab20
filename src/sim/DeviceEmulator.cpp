/*
 * Emulates the device on a line. run() polls for bytes, and a detector turns runs of a command
 * code into commands. Each command answers with a run of its code, then data and usually a closing
 * run, all shaped by the injected faults. Input is buffered in m_input between m_inputPos and
 * m_inputEnd, shared by nextByte and hostInterrupted, so bytes noticed during a transfer are the
 * next ones read. After vanish() the line is gone and run() returns.
 */
#include "DeviceEmulator.h"

#include "DumpBlock.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>

namespace krn::sim {

namespace {

using namespace std::chrono_literals;

// How long run() waits for a byte before counting the bytes so far as noise.
constexpr std::chrono::milliseconds kIdlePoll{100};

// How long the fault "pause" keeps the device silent in the middle of a transfer: far beyond
// the host's byte time-out, as a device that stops to do something else.
constexpr std::chrono::seconds kFaultPause{1};

// Uppercase two-digit bytes separated by single spaces: {0x0A, 0xFF} gives "0A FF".
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += text.empty() ? "" : " ";
        text += digits;
    }
    return text;
}

// Most significant byte first: 0x01020304 gives 01 02 03 04.
std::array<std::uint8_t, 4> msbFirst(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// The level goes in the second field of the reply.
std::string signalReport(int level) {
    return "\r\n+CIND: 4," + std::to_string(level) + ",0,0,0,0\r\n\r\nOK\r\n";
}

} // namespace

DeviceEmulator::DeviceEmulator(DeviceParts parts)
    : m_parts(parts) {}

void DeviceEmulator::run(const std::atomic<bool>& stop) {
    // Ends when asked to stop or once the device has vanished.
    while (!stop.load() && !m_vanished) {
        std::uint8_t byte = 0;
        if (nextByte(byte, kIdlePoll)) {
            take(byte);
        } else if (m_sinceCommand > 0) {
            // A host writes a marker in one go: bytes followed by a pause are no marker.
            m_parts.log.record("noise " + std::to_string(m_sinceCommand));
            m_sinceCommand = 0;
            // The detector starts over, so a partial run does not join with later bytes.
            m_detector.reset();
        }
    }
}

void DeviceEmulator::take(std::uint8_t byte) {
    // Counts every byte since the last command, so that bytes before a marker can be reported as
    // noise.
    ++m_sinceCommand;
    const auto command = m_detector.push(byte);
    if (!command) {
        return;
    }
    // Bytes beyond the marker's own length came before it: 20 bytes ending in a 16-byte marker log
    // "noise 4".
    if (const std::size_t noise = m_sinceCommand - markerLength(*command); noise > 0) {
        m_parts.log.record("noise " + std::to_string(noise));
    }
    m_sinceCommand = 0;
    answer(*command);
}

void DeviceEmulator::answer(CommandCode command) {
    // Under the Silent fault, and for a release, the command is only logged and nothing is sent.
    if (m_parts.faults.has(Fault::Silent) || command == CommandCode::Release) {
        m_parts.log.record(std::string(commandName(command)) + " " +
                           std::to_string(markerLength(command)));
        return;
    }
    switch (command) {
    case CommandCode::Probe:
        return probe();
    case CommandCode::ClockRead:
        return clockRead();
    case CommandCode::ClockSet:
        return clockSet();
    case CommandCode::ImageRead:
        return imageRead();
    case CommandCode::ImageWrite:
        return imageWrite();
    case CommandCode::Dump:
        return dump();
    case CommandCode::Signal:
        return signal();
    case CommandCode::Release:
        return;
    }
}

void DeviceEmulator::probe() {
    m_parts.log.record("probe 16");
    // The probe answers with its code run alone; either mixed fault makes that run mixed.
    sendRun(CommandCode::Probe,
            m_parts.faults.has(Fault::ProbeMixed) || m_parts.faults.has(Fault::TrailerMixed));
}

void DeviceEmulator::clockRead() {
    m_parts.log.record("clock-read 16");
    // The record is taken before the run is sent, so it shows the time at the command.
    const DeviceClock::Record record = m_parts.clock.record();
    if (!sendRun(CommandCode::ClockRead)) {
        return;
    }
    if (m_parts.faults.has(Fault::ClockShort)) {
        // ClockShort sends four record bytes and no closing run.
        m_parts.line.send(std::span(record).first(4));
        return;
    }
    // A closing run follows only when the whole record went out.
    if (m_parts.line.send(record)) {
        sendRun(CommandCode::ClockRead);
    }
}

void DeviceEmulator::clockSet() {
    if (!sendRun(CommandCode::ClockSet)) {
        return;
    }
    std::array<std::uint8_t, clockrecord::kSize> record{};
    // After the accepting run, the host's record bytes are awaited, each within kDataTimeout.
    const std::size_t got = receiveData(record);
    recordData(CommandCode::ClockSet, got, hex(std::span(record).first(got)));
    // A record short by any byte is logged but not applied, and it gets no closing run.
    if (got != record.size()) {
        return;
    }
    // ClockIgnoreSet still closes as if the time had been set.
    if (!m_parts.faults.has(Fault::ClockIgnoreSet)) {
        m_parts.clock.set(record);
    }
    sendRun(CommandCode::ClockSet);
}

void DeviceEmulator::imageRead() {
    m_parts.log.record("image-read 16");
    image::Image image = m_parts.image.image();
    if (m_parts.faults.has(Fault::ImageErased)) {
        image.fill(0xFF);
    }
    if (m_parts.faults.has(Fault::ImageBadChecksum)) {
        // Raises byte 3 by one (wrapping at 0xFF) under ImageBadChecksum.
        ++image[3];
    }
    // ImageCut's count is how many bytes are sent; the closing run follows only when nothing was
    // cut.
    const std::size_t limit =
        m_parts.faults.has(Fault::ImageCut) ? m_parts.faults.count(Fault::ImageCut) : image.size();
    if (sendRun(CommandCode::ImageRead) && sendTransfer(image, limit) && limit >= image.size()) {
        sendRun(CommandCode::ImageRead);
    }
}

void DeviceEmulator::imageWrite() {
    if (!sendRun(CommandCode::ImageWrite)) {
        return;
    }
    std::vector<std::uint8_t> payload(image::kPayloadSize);
    m_parts.line.expectWrite(payload.size());
    std::size_t wanted = payload.size();
    if (m_parts.faults.has(Fault::Vanish)) {
        // Vanish with count n awaits only the first n payload bytes, and the device vanishes if
        // they all came.
        wanted = std::min(wanted, m_parts.faults.count(Fault::Vanish));
    }
    const std::size_t got = receiveData(std::span(payload).first(wanted));
    // The sum covers only the bytes received, so a short write is logged with the sum of what
    // came.
    const std::uint32_t sum = image::byteSum(std::span(payload).first(got));
    recordData(CommandCode::ImageWrite, got, "sum " + std::to_string(sum));
    if (wanted < payload.size() && got == wanted) {
        return vanish();
    }
    // Any other short payload ends the command without storing or answering.
    if (got != payload.size()) {
        return;
    }
    if (const auto failure = m_parts.image.storePayload(
            std::span<const std::uint8_t, image::kPayloadSize>(payload))) {
        // A store failure is reported on stderr, but the reply still follows.
        std::cerr << "krn570sim: " << *failure << '\n';
    }
    // The reply is the payload's byte sum, most significant byte first. WriteSumOff adds one, so
    // the reply no longer matches the payload.
    const auto answerSum = msbFirst(sum + (m_parts.faults.has(Fault::WriteSumOff) ? 1 : 0));
    if (m_parts.line.send(answerSum)) {
        sendRun(CommandCode::ImageWrite);
    }
}

void DeviceEmulator::dump() {
    m_parts.log.record("dump 16");
    std::vector<std::uint8_t> block = makeDumpBlock();
    if (m_parts.faults.has(Fault::DumpZero)) {
        std::fill(block.begin(), block.end(), 0);
    }
    if (m_parts.faults.has(Fault::DumpBadCheck)) {
        // Raises one byte of the block's check field by one.
        ++block[kBlockCheckOffset + 1];
    }
    const std::size_t limit =
        m_parts.faults.has(Fault::DumpCut) ? m_parts.faults.count(Fault::DumpCut) : block.size();
    // A cut, interrupted or failed transfer gets no sum. Otherwise the block's byte sum follows
    // the data, with no closing run.
    if (!sendRun(CommandCode::Dump) || !sendTransfer(block, limit) || limit < block.size()) {
        return;
    }
    const auto sum = msbFirst(image::byteSum(block));
    // DumpSumShort sends only the two high bytes of the sum.
    m_parts.line.send(std::span(sum).first(m_parts.faults.has(Fault::DumpSumShort) ? 2 : 4));
}

void DeviceEmulator::signal() {
    m_parts.log.record("signal 16");
    // SignalReply replaces the standard report with the text the fault carries.
    const std::string reply = m_parts.faults.has(Fault::SignalReply)
                                  ? m_parts.faults.signalReply()
                                  : signalReport(m_parts.signalLevel);
    if (sendRun(CommandCode::Signal)) {
        m_parts.line.send(
            std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    }
}

bool DeviceEmulator::sendRun(CommandCode command) {
    return sendRun(command, m_parts.faults.has(Fault::TrailerMixed));
}

bool DeviceEmulator::sendRun(CommandCode command, bool mixed) {
    const auto code = static_cast<std::uint8_t>(command);
    std::array<std::uint8_t, kMarkerLength> run{};
    run.fill(code);
    if (mixed) {
        // Pairs one below and one above the code: no byte is the code, the sum is the same.
        for (std::size_t i = 0; i < run.size(); ++i) {
            // For code 0x20 the run alternates 1F and 21.
            run[i] = static_cast<std::uint8_t>(i % 2 == 0 ? code - 1 : code + 1);
        }
    }
    return m_parts.line.send(run);
}

bool DeviceEmulator::sendTransfer(std::span<const std::uint8_t> bytes, std::size_t limit) {
    // Sends the lesser of the limit and the data size, then cuts further to Vanish's count when
    // that is smaller.
    std::size_t count = std::min(limit, bytes.size());
    const bool vanishing =
        m_parts.faults.has(Fault::Vanish) && m_parts.faults.count(Fault::Vanish) < count;
    if (vanishing) {
        count = m_parts.faults.count(Fault::Vanish);
    }
    const std::size_t sliceSize = m_parts.line.answerSlice();
    // The pause happens once per emulator: m_paused stays set after the first one.
    const bool pausing = m_parts.faults.has(Fault::Pause) && !m_paused;
    // Without a pause, pauseAt equals count, so no slice is split for it.
    const std::size_t pauseAt = pausing ? m_parts.faults.count(Fault::Pause) : count;
    const bool deaf = m_parts.faults.has(Fault::Deaf);
    for (std::size_t offset = 0, size = 0; offset < count; offset += size) {
        if (pausing && offset == pauseAt && !m_paused) {
            m_parts.log.record("pause after " + std::to_string(offset));
            std::this_thread::sleep_for(kFaultPause);
            m_paused = true;
        }
        // A deaf device hears the host only once the transfer is out, as one that missed the
        // host's release: it sends the rest of its answer into whatever the host does next.
        if (!deaf && hostInterrupted(offset)) {
            return false;
        }
        // A slice ends where the pause begins.
        const std::size_t sliceEnd = offset < pauseAt ? std::min(count, pauseAt) : count;
        // With slices of 256 and a pause at 300, the bytes go out as 256, then 44 up to the pause,
        // then slices of 256 again after it.
        size = std::min(sliceSize, sliceEnd - offset);
        const auto slice = bytes.subspan(offset, size);
        if (deaf) {
            if (!m_parts.line.send(slice)) {
                return false;
            }
        } else if (const auto given = m_parts.line.sendUntilHostSpeaks(slice);
                   given.sent < slice.size()) {
            // Logs the cut when the host spoke in the middle of the slice; a line that went
            // away has nothing to take.
            (void)hostInterrupted(offset + given.sent);
            return false;
        }
    }
    // Under Vanish the data stops at the fault's count and the line goes away. False tells the
    // caller that no closing run or sum follows.
    if (vanishing) {
        vanish();
        return false;
    }
    return true;
}

bool DeviceEmulator::hostInterrupted(std::size_t sent) {
    // A host that speaks in the middle of a long answer has given up on it (an operator's
    // Ctrl-C, a closed window) and sends its release: the device stops and listens, so that the
    // next connection is answered at once and not after the rest of the block.
    if (m_inputPos == m_inputEnd) {
        // The line is read only when the buffer is empty; unread buffered bytes already count as
        // the host speaking.
        m_inputPos = 0;
        // A zero time-out polls without waiting, and bytes read here stay in the buffer for
        // nextByte.
        m_inputEnd = m_parts.line.receive(m_input, std::chrono::milliseconds::zero());
        if (m_inputEnd == 0) {
            return false;
        }
    }
    m_parts.log.record("cut short by the host after " + std::to_string(sent));
    return true;
}

std::size_t DeviceEmulator::receiveData(std::span<std::uint8_t> into) {
    std::size_t got = 0;
    // Stops at the first byte that does not arrive within kDataTimeout, so the count tells the
    // caller how much came.
    while (got < into.size() && nextByte(into[got], kDataTimeout)) {
        ++got;
    }
    return got;
}

bool DeviceEmulator::nextByte(std::uint8_t& byte, std::chrono::milliseconds timeout) {
    // Refills the buffer only once every buffered byte has been taken.
    if (m_inputPos == m_inputEnd) {
        m_inputPos = 0;
        m_inputEnd = m_parts.line.receive(m_input, timeout);
        if (m_inputEnd == 0) {
            return false;
        }
    }
    byte = m_input[m_inputPos++];
    return true;
}

void DeviceEmulator::recordData(CommandCode command, std::size_t count, const std::string& detail) {
    // Logs the name, "16+", the count of data bytes received and, when given, the detail.
    m_parts.log.record(std::string(commandName(command)) + " 16+" + std::to_string(count) +
                       (detail.empty() ? "" : " " + detail));
}

void DeviceEmulator::vanish() {
    m_parts.log.record("vanished");
    m_parts.line.vanish();
    // run() checks this flag and returns, so the emulator stops serving the line.
    m_vanished = true;
}

} // namespace krn::sim
