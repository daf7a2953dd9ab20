#pragma once

#include "provision/records/AuditLog.h"
#include "provision/records/ProvisionRecord.h"
#include "provision/station/PortWatch.h"
#include "provision/station/StationRows.h"
#include "provision/station/WakeEvent.h"
#include "session/Interruption.h"
#include "session/LineWatch.h"
#include "session/ParallelSessions.h"
#include "settings/ConfigFields.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace krn::cli {

/// What a provisioning run is to do, as the command line said it and checked.
struct ProvisionPlan {
    ConfigFields base;                 ///< the base settings with every --set over them
    std::unique_ptr<StationRows> rows; ///< a row a device; none: every device gets `base`
    std::vector<std::string> ports;    ///< provisioned at once when the run starts
    std::unique_ptr<PortWatch> watch;  ///< new ports are provisioned as they appear; may be null
    int count = 0;                     ///< with a watch: end once this many succeeded; 0: no end
    std::int32_t speedIndex = 0;
    bool json = false;        ///< an object a device on standard output instead of lines
    bool showSecrets = false; ///< secrets as they are in the log and the objects
    /// Each device's settings are read first, and a device that holds a done row of the batch
    /// with this run's other settings is left alone (StationRows::doneRowHeld()).
    bool skipProvisioned = false;
};

/// A depot's provisioning station: connects to each device (which sets its clock), writes its
/// settings (the base with the device's own row of values), reads them back and compares, and
/// releases it; many devices at once, each on its own thread, as they are named or plugged in.
/// Every device that ends is written to the audit log at once. Each device's row is claimed in
/// the ledger before the device is touched; a device that fails before its values began to
/// leave gives its row back, one that fails later spends it. With `skipProvisioned`, each
/// device's settings are read in a session of their own before its row is claimed.
///
/// The run ends when every named device has ended and, with a watch, once `count` devices
/// succeeded, every row was used, or on SIGINT or SIGTERM. A signal while devices are at work
/// stops them cleanly (each is released) and the run ends with the signal's code; a signal while
/// the station only waits for the next device is the operator's way to end the day, and the run
/// ends as it would have.
///
/// `lines` watches every device's line; a device whose trace cannot be created fails.
class ProvisionStation {
public:
    /// How soon a station that waits for its ledger (an end to tell, a device to claim for, a
    /// heartbeat) looks again.
    static constexpr std::chrono::milliseconds kLedgerRetry{1000};
    /// How long a station whose devices have all ended waits for a ledger that did not take
    /// what became of some of them: a server's restart, a disk that an operator clears.
    static constexpr std::chrono::seconds kRecordWait{30};

    ProvisionStation(ProvisionPlan plan, AuditLog& log, const LineWatch& lines,
                     const ProtocolTimings& timings = {});
    ~ProvisionStation();
    ProvisionStation(const ProvisionStation&) = delete;
    ProvisionStation& operator=(const ProvisionStation&) = delete;

    /// Runs until the end, prints the summary, and says how it went: Success only when every
    /// device that was started succeeded and none was left out.
    [[nodiscard]] ExitCode run();

private:
    struct Ended {
        std::string port;
        std::optional<ClaimedRow> row{};
        ConfigFields values;
        bool jobBegan = false;
        std::chrono::system_clock::time_point started;
        SessionRecord session{};
        ExitCode code = ExitCode::Failure;
        double seconds = 0;
        /// A session that only read the device's settings, before its row is claimed; what it
        /// read, when the image held settings. Its jobBegan: the device answered it.
        bool look = false;
        std::optional<ConfigFields> held{};
        bool mayWait = false; ///< as startDevice() was told
    };

    /// Starts a session on `port` with a row claimed for it. False, the port untouched, when it
    /// `mayWait`: for a row, when none is free while devices of this station are at work (one
    /// may give its row back); for the ledger, when it does not answer. Otherwise a port that
    /// gets no row is told why.
    [[nodiscard]] bool startDevice(const std::string& port, bool mayWait);
    /// Starts the session of `job` for the device of `ended`, which goes to handleEnded() with
    /// the session's outcome once `found` added what the job found.
    void startSession(Ended ended, DeviceJob job, std::function<void(Ended&)> found);
    /// Reads the settings of the device on `port`, whose row is claimed once they are seen.
    void startLook(const std::string& port, bool mayWait);
    /// Leaves a device alone that holds a done row of the batch, or starts it.
    void afterLook(const Ended& looked);
    /// Tells that the device on `port` gets no turn, and why; true, as startDevice() returns.
    bool leaveOut(const std::string& port, const std::string& why);
    void startArrived();
    void handleEnded();
    /// Tells the ledger again what it did not take, and keeps the heartbeat.
    void tendLedger();
    /// Whether the station, its work done, still waits for the ledger to take what became of
    /// its devices.
    [[nodiscard]] bool waitingToRecord();
    void record(const Ended& ended, const std::string& rowFate);
    /// Appends `record` to the log, and says `line` about its device (as an error if `failed`).
    void report(const ProvisionRecord& record, const std::string& line, bool failed);
    void waitForNews();
    [[nodiscard]] bool accepting() const;
    [[nodiscard]] ExitCode finish();
    void say(const std::string& text);
    [[nodiscard]] PortOutput output(const std::string& port);

    ProvisionPlan m_plan;
    AuditLog& m_log;
    const LineWatch& m_lines;
    Interruption m_interruption;
    WakeEvent m_wake;
    std::mutex m_endedMutex;
    std::vector<Ended> m_ended;        // guarded by m_endedMutex
    std::deque<std::string> m_arrived; // ports that appeared and wait for their turn
    int m_running = 0;
    int m_succeeded = 0;
    int m_failed = 0;
    int m_leftOut = 0;
    int m_skipped = 0;
    std::set<std::string> m_looked; // ports whose device was read and holds no done row
    bool m_ledgerFailed = false;                 // a row's end could not be recorded
    bool m_ledgerAway = false;                   // a claim found the ledger away; devices wait
    std::optional<std::chrono::steady_clock::time_point> m_recordUntil;
    std::map<std::string, std::string> m_provisioned; // port: " with row N" of its last device
    std::atomic<int> m_active = 0;               // sessions at work, as their threads see it
    std::atomic<int> m_busyWhenInterrupted = -1; // -1: not interrupted; else 0 or 1
    ParallelSessions m_sessions; // last: its sessions end before what they report to
};

} // namespace krn::cli
