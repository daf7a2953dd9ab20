/*
 * Plays the device side of a serial line for tests. A write pulls the next scripted reply into
 * m_held, and the first part goes to m_input at once. A read that takes fewer bytes than it asked
 * for moves the next held part in. Every write, read and purge is appended to m_events, which
 * writes() and reads() filter.
 */
#include "FakePort.h"

#include <algorithm>
#include <iterator>

namespace krn::test {

Bytes repeat(std::uint8_t value, std::size_t count) {
    return Bytes(count, value);
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// join({bytesOf("AB"), repeat(0, 2)}) gives 'A', 'B', 0, 0.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

void FakePort::feed(std::span<const std::uint8_t> bytes) {
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
}

void FakePort::reply(Bytes bytes) {
    m_script.push_back({std::move(bytes)});
}

void FakePort::replyInParts(std::vector<Bytes> parts) {
    m_script.push_back(std::move(parts));
}

void FakePort::releaseHeldPart() {
    if (!m_held.empty()) {
        feed(m_held.front());
        m_held.pop_front();
    }
}

bool FakePort::write(std::span<const std::uint8_t> bytes) {
    m_events.push_back({Event::Kind::Write, Bytes(bytes.begin(), bytes.end()), 0, {}});
    if (!m_script.empty()) {
        // Parts still held from the previous reply are dropped; an empty reply or part queues
        // nothing.
        m_held.assign(m_script.front().begin(), m_script.front().end());
        m_script.pop_front();
        releaseHeldPart();
    }
    return true;
}

std::size_t FakePort::read(std::span<std::uint8_t> into) {
    const std::size_t count = std::min(into.size(), m_input.size());
    std::copy_n(m_input.begin(), count, into.begin());
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(count));
    m_events.push_back(
        {Event::Kind::Read, Bytes(into.begin(), into.begin() + count), into.size(), m_timeout});
    // Example: with parts {1, 2} and {3}, a read of 4 gets 2 bytes and queues 3, which the next
    // read gets.
    if (count < into.size()) {
        releaseHeldPart();
    }
    return count;
}

void FakePort::purge() {
    // Only queued input is cleared; held parts and the script stay.
    m_input.clear();
    m_events.push_back({Event::Kind::Purge, {}, 0, {}});
}

std::vector<Bytes> FakePort::writes() const {
    std::vector<Bytes> all;
    for (const Event& event : m_events) {
        if (event.kind == Event::Kind::Write) {
            all.push_back(event.bytes);
        }
    }
    return all;
}

Bytes FakePort::lastWrite() const {
    const auto all = writes();
    return all.empty() ? Bytes{} : all.back();
}

std::vector<FakePort::Event> FakePort::reads() const {
    std::vector<Event> all;
    std::ranges::copy_if(m_events, std::back_inserter(all),
                         [](const Event& event) { return event.kind == Event::Kind::Read; });
    return all;
}

} // namespace krn::test
