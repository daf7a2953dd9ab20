#pragma once

#include "WorkerThreads.h"
#include "protocol/ConnectionSequence.h"
#include "protocol/ImageTransfer.h"
#include "protocol/MemoryDump.h"
#include "protocol/ProtocolTimings.h"
#include "protocol/TransferBuffer.h"
#include "serial/SerialPort.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace krn::gui {

/// The form's one serial port with its transfer buffer, and the device operations that run on
/// worker threads. Called on the GUI thread only; each `done` runs there too. The caller keeps
/// a second operation from starting while one runs (the form disables its buttons).
class DeviceSession {
public:
    explicit DeviceSession(ProtocolTimings timings = {});
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    /// Opens the port; on failure nothing stays open.
    [[nodiscard]] OpenFailure open(const std::string& name, std::int32_t speedIndex);
    /// Sends the release marker and closes the port, if one is open.
    void release();
    void close();
    void purge();
    /// True when a port is held and works.
    [[nodiscard]] bool usable() const;
    /// The open port, or null.
    [[nodiscard]] Port* port() const;
    [[nodiscard]] const ProtocolTimings& timings() const { return m_timings; }
    [[nodiscard]] WorkerThreads& threads() { return m_threads; }

    // Each returns false when its worker thread could not be started.
    bool startHandshake(std::function<void(HandshakeResult)> done);
    bool startRead(std::function<void(ImageReadResult)> done);
    bool startWrite(const ConfigFields& fields, std::function<void(bool)> done);
    bool startDump(std::filesystem::path file, std::function<void(DumpResult)> done);

private:
    /// What a worker needs; shared so that a worker outlives a closed window safely.
    struct Line {
        std::unique_ptr<SerialPort> port;
        TransferBuffer buffer;
    };

    ProtocolTimings m_timings;
    std::shared_ptr<Line> m_line;
    WorkerThreads m_threads;
};

} // namespace krn::gui
