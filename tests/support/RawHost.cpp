/*
 * Wraps a SerialPort, opened in the constructor, in byte-level helpers for tests. Every read sets
 * the port's read timeout first, fills a buffer sized to the request and then shrinks it to what
 * arrived. The free helpers sum bytes or combine them into one number for checking replies.
 */
#include "RawHost.h"

#include <gtest/gtest.h>
#include <numeric>
#include <stdexcept>

namespace krn::test {

RawHost::RawHost(const std::string& path, std::int32_t speedIndex) {
    OpenFailure failure;
    // The reason for a failed open comes back through `failure`; throwing here means no other
    // method ever sees a null m_port.
    m_port = SerialPort::open(path, speedIndex, failure);
    if (!m_port) {
        throw std::runtime_error("cannot open " + path + ": " + failure.reason);
    }
}

void RawHost::marker(std::uint8_t code, std::size_t count) {
    send(Bytes(count, code));
}

void RawHost::send(const Bytes& bytes) {
    EXPECT_TRUE(m_port->write(bytes));
}

RawHost::Bytes RawHost::read(std::size_t count, std::chrono::milliseconds timeout) {
    m_port->setReadTimeout(timeout);
    Bytes bytes(count);
    // read returns how many bytes it stored, so resizing drops the unfilled tail: a short or empty
    // result means the device sent fewer bytes within the timeout.
    bytes.resize(m_port->read(bytes));
    return bytes;
}

RawHost::Bytes RawHost::readUntilQuiet(std::size_t count, std::chrono::milliseconds gap) {
    m_port->setReadTimeout(gap);
    Bytes bytes(count);
    std::size_t got = 0;
    while (got < count) {
        // Each read fills only the part not yet filled; a read that returns 0 means a whole gap
        // passed in silence, which ends the loop.
        const std::size_t n = m_port->read(std::span(bytes).subspan(got));
        if (n == 0) {
            break;
        }
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

std::uint32_t byteTotal(const std::vector<std::uint8_t>& bytes) {
    // The 0u seed makes the sum run in unsigned int; a uint8_t seed would wrap at 256.
    return std::accumulate(bytes.begin(), bytes.end(), 0u);
}

std::uint32_t msbFirst(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                       std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Example: bytes {0x01, 0x02} with offset 0 and count 2 give 0x0102. at() throws
        // std::out_of_range when offset + count passes the end.
        value = value << 8 | bytes.at(offset + i);
    }
    return value;
}

} // namespace krn::test
