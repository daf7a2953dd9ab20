/*
 * Holds the one open serial port and its transfer buffer in a shared Line, and starts the device
 * operations on worker threads. Each start function copies the shared pointer and the timings into
 * its worker's lambda. A worker therefore keeps the port and buffer alive even after close or the
 * destructor drops the session's share. Every start function expects an open port, because it
 * dereferences the line it captured.
 */
#include "DeviceSession.h"

#include "protocol/LocalDateTime.h"

namespace krn::gui {

DeviceSession::DeviceSession(ProtocolTimings timings)
    : m_timings(timings) {}

// Purging makes a worker that is still reading give up; the Line itself is freed when the last
// worker's copy goes.
DeviceSession::~DeviceSession() {
    // Any worker still reading gives up at once; the port closes when it lets go of the line.
    purge();
}

// A new Line replaces the old one only when the port opened.
OpenFailure DeviceSession::open(const std::string& name, std::int32_t speedIndex) {
    OpenFailure failure;
    auto port = SerialPort::open(name, speedIndex, failure);
    if (port) {
        m_line = std::make_shared<Line>();
        m_line->port = std::move(port);
    }
    return failure;
}

// The release marker is sent only when a line is held; the line is dropped either way.
void DeviceSession::release() {
    if (m_line) {
        releaseDevice(*m_line->port, m_line->buffer);
    }
    close();
}

void DeviceSession::close() {
    m_line.reset();
}

void DeviceSession::purge() {
    if (m_line) {
        m_line->port->purge();
    }
}

bool DeviceSession::usable() const {
    return m_line && m_line->port->usable();
}

Port* DeviceSession::port() const {
    return m_line ? m_line->port.get() : nullptr;
}

// The line is captured by value, so a running handshake keeps its port even if the GUI closes the
// session meanwhile.
bool DeviceSession::startHandshake(std::function<void(HandshakeResult)> done) {
    return m_threads.start<HandshakeResult>(
        [line = m_line, timings = m_timings] {
            return runHandshake(*line->port, line->buffer, timings,
                                [] { return LocalDateTime::now(); });
        },
        std::move(done));
}

bool DeviceSession::startRead(std::function<void(ImageReadResult)> done) {
    return m_threads.start<ImageReadResult>(
        [line = m_line, timings = m_timings] {
            return readImage(*line->port, line->buffer, timings);
        },
        std::move(done));
}

bool DeviceSession::startWrite(const ConfigFields& fields, std::function<void(bool)> done) {
    return m_threads.start<bool>(
        [line = m_line, timings = m_timings, fields] {
            return writeImage(*line->port, line->buffer, timings, fields);
        },
        std::move(done));
}

bool DeviceSession::startDump(std::filesystem::path file, std::function<void(DumpResult)> done) {
    return m_threads.start<DumpResult>(
        [line = m_line, timings = m_timings, file = std::move(file)] {
            return dumpMemory(*line->port, line->buffer, timings, file);
        },
        std::move(done));
}

} // namespace krn::gui
