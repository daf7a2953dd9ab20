#include "provision/station/ProvisionStation.h"

#include "device/DeviceJobs.h"
#include "ports/PortPaths.h"
#include "protocol/ConfigImage.h"
#include "provision/records/SecretText.h"
#include "util/Utf8Path.h"

#include <cstdio>

namespace krn::cli {
namespace {

std::string joined(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (const auto& path : paths) {
        text += (text.empty() ? "" : ", ") + pathText(path);
    }
    return text;
}

} // namespace

ProvisionStation::ProvisionStation(ProvisionPlan plan, AuditLog& log, const LineWatch& lines,
                                   const ProtocolTimings& timings)
    : m_plan(std::move(plan))
    , m_log(log)
    , m_lines(lines)
    , m_sessions(m_plan.speedIndex, timings, m_interruption,
                 m_plan.json ? PortOutput::Style::Objects : PortOutput::Style::Lines) {
    m_interruption.onInterrupt([this] {
        int unknown = -1;
        m_busyWhenInterrupted.compare_exchange_strong(unknown, m_active.load() > 0 ? 1 : 0);
        m_wake.raise();
    });
    // A station that stops waits for its ledger and its log no longer than it takes to record
    // its rows and lines.
    m_log.stopWhen([this] { return m_interruption.exitCode().has_value(); });
    if (m_plan.rows) {
        m_plan.rows->stopWhen([this] { return m_interruption.exitCode().has_value(); });
        m_plan.rows->tellWaitsTo([this](const std::string& text) { say(text); });
    }
}

ProvisionStation::~ProvisionStation() {
    m_sessions.waitAll();
    m_interruption.onInterrupt({});
}

ExitCode ProvisionStation::run() {
    if (m_plan.watch) {
        say("watching " + joined(m_plan.watch->watched()) + " for new serial ports (Ctrl-C ends)");
    }
    for (const std::string& port : m_plan.ports) {
        (void)startDevice(port, false);
    }
    for (;;) {
        handleEnded();
        tendLedger();
        startArrived();
        if (m_running == 0 && !accepting() && !waitingToRecord()) {
            break;
        }
        waitForNews();
        if (accepting()) {
            const std::vector<std::string> arrived = m_plan.watch->arrivals();
            m_arrived.insert(m_arrived.end(), arrived.begin(), arrived.end());
        }
    }
    return finish();
}

// Ports that came together wait for their turn: a row free, a device still needed.
void ProvisionStation::startArrived() {
    while (accepting() && !m_arrived.empty()) {
        const std::string port = m_arrived.front();
        m_arrived.pop_front();
        if (!m_plan.watch->present(port) || m_sessions.busyWith(port)) {
            m_looked.erase(port); // a device plugged in there later is read anew
            continue;             // gone again, or a second name of a device at work
        }
        // While devices of this station are at work, one of them may give its row back; while
        // the ledger does not answer, the device waits for it.
        if (!startDevice(port, true)) {
            m_arrived.push_front(port);
            break;
        }
    }
}

bool ProvisionStation::accepting() const {
    // Devices at work count towards --count, and their rows are not free: a station that needs
    // one more device does not start two. Should one of them fail, the port that appeared
    // meanwhile is taken after all; the kernel keeps its news until then.
    return m_plan.watch && !m_interruption.exitCode() &&
           (m_plan.count == 0 || m_succeeded + m_running < m_plan.count) &&
           (!m_plan.rows || m_plan.rows->anyFree());
}

void ProvisionStation::waitForNews() {
    // Claims held, ends the ledger has yet to take, devices that wait for it: the ledger is
    // looked at again within this time.
    std::optional<std::chrono::milliseconds> timeout;
    if (m_plan.rows && (m_running > 0 || !m_plan.rows->unrecorded().empty() || m_ledgerAway)) {
        timeout = kLedgerRetry;
    }
    if (!accepting()) {
        m_wake.wait(std::nullopt, timeout);
        return;
    }
    const auto due = m_plan.watch->untilDue();
    m_wake.wait(m_plan.watch->waitable(), due && timeout ? std::min(*due, *timeout)
                                          : due          ? due
                                                         : timeout);
}

bool ProvisionStation::waitingToRecord() {
    if (!m_plan.rows || m_plan.rows->unrecorded().empty() || m_interruption.exitCode()) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_recordUntil) {
        m_recordUntil = now + kRecordWait;
        say("waiting up to " + std::to_string(kRecordWait.count()) + " s for " +
            m_plan.rows->name() + " to take what became of " +
            std::to_string(m_plan.rows->unrecorded().size()) + " devices (Ctrl-C ends)");
    }
    return now < *m_recordUntil;
}

void ProvisionStation::tendLedger() {
    if (!m_plan.rows || m_interruption.exitCode()) {
        return;
    }
    for (const auto& [port, fate] : m_plan.rows->retry()) {
        output(port).line(fate);
    }
    // Operators elsewhere see that the claims of this station are alive.
    if (m_running > 0 || !m_plan.rows->unrecorded().empty()) {
        (void)m_plan.rows->beatIfDue();
    }
}

bool ProvisionStation::startDevice(const std::string& port, bool mayWait) {
    Ended ended{.port = port, .values = m_plan.base, .started = std::chrono::system_clock::now()};
    if (m_interruption.exitCode()) {
        return leaveOut(port, "the run was stopped before its turn");
    }
    if (m_plan.skipProvisioned && !m_looked.contains(port)) {
        startLook(port, mayWait);
        return true;
    }
    if (m_plan.rows) {
        // Committed before the port is opened: nothing reaches a device without its claim.
        std::string problem;
        ended.row = m_plan.rows->claim(port, problem);
        if (!ended.row && problem.empty() && mayWait && m_running > 0) {
            return false;
        }
        if (!problem.empty() && mayWait) {
            // A ledger that is away (a server restarting, a disk full) is tried again soon: the
            // device waits for it rather than going unprovisioned.
            if (!m_ledgerAway) {
                say(problem + "; new devices wait for it");
            }
            m_ledgerAway = true;
            return false;
        }
        if (ended.row && m_ledgerAway) {
            m_ledgerAway = false;
            say("the ledger answers again");
        }
        if (!ended.row) {
            return leaveOut(port, problem.empty() ? "no row of " + m_plan.rows->name() + " is free"
                                                  : problem);
        }
        if (m_interruption.exitCode()) {
            // The stop came while the claim was on its way: the device was never touched.
            Ledger::Finished finished = Ledger::Finished::Recorded;
            const std::string fate = m_plan.rows->finish(
                port, *ended.row, {false, false, "the run was stopped before its turn"}, finished);
            m_ledgerFailed = m_ledgerFailed || finished == Ledger::Finished::Refused;
            return leaveOut(port, "the run was stopped before its turn; " + fate);
        }
        ended.values = ended.row->values;
    }
    // A device plugged into a port whose device this run provisioned is another device, and
    // gets a row of its own: the operator hears so, in case it is the same one plugged back.
    if (const auto before = m_provisioned.find(port); before != m_provisioned.end()) {
        output(port).line("a new device: the one before it on this port was provisioned" +
                          before->second);
    }
    m_looked.erase(port);
    // The job begins once the device answered and its clock is set; from then on the values
    // may be on their way.
    auto jobBegan = std::make_shared<std::atomic<bool>>(false);
    DeviceJob write = writeJob(ended.values, true);
    startSession(
        std::move(ended),
        [jobBegan, job = std::move(write)](DeviceLink& link, PortOutput& out) {
            // A device that keeps a wrong time stamps its fiscal records wrongly: it is not
            // provisioned, and its row has not left.
            if (!out.record().clockSynchronized) {
                out.step("clock");
                out.error("the device's clock did not keep the time set; not written");
                return ExitCode::Failure;
            }
            *jobBegan = true;
            return job(link, out);
        },
        [jobBegan](Ended& ended) { ended.jobBegan = *jobBegan; });
    return true;
}

void ProvisionStation::startSession(Ended ended, DeviceJob job,
                                    std::function<void(Ended&)> found) {
    ++m_running;
    ++m_active;
    m_sessions.start(
        ended.port, std::move(job),
        [this, ended, found](PortOutput& out, ExitCode code, double seconds) mutable {
            found(ended);
            ended.session = out.record();
            ended.code = code;
            ended.seconds = seconds;
            --m_active;
            const std::lock_guard lock(m_endedMutex);
            m_ended.push_back(std::move(ended));
            m_wake.raise();
        },
        [this](PortOutput& out) { return m_lines.observersFor(out); });
}

void ProvisionStation::startLook(const std::string& port, bool mayWait) {
    Ended looked{.port = port,
                 .values = m_plan.base,
                 .started = std::chrono::system_clock::now(),
                 .look = true,
                 .mayWait = mayWait};
    auto held = std::make_shared<std::optional<ConfigFields>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    startSession(
        std::move(looked),
        [held, answered](DeviceLink& link, PortOutput& out) {
            *answered = true; // the job runs once the device has answered the connection
            out.step("image read");
            const ImageReadResult image = link.readImage();
            if (image.ok && image.checksumMatched) {
                *held = image.fields;
            } else {
                // An erased device is a fresh one, and a read that failed proves no row either:
                // both are provisioned.
                out.line(std::string("its settings cannot be read (") +
                         (image.ok ? std::string(image::contentsProblem(image.contents))
                                   : "no image") +
                         "): provisioned as a device that holds none");
            }
            return ExitCode::Success;
        },
        [held, answered](Ended& looked) {
            looked.held = *held;
            looked.jobBegan = *answered;
        });
}

void ProvisionStation::afterLook(const Ended& looked) {
    const std::string& port = looked.port;
    if (m_interruption.exitCode()) {
        (void)leaveOut(port, "the run was stopped before its turn");
        return;
    }
    if (!looked.jobBegan) {
        // No answer to the connection (a silent device, a port that cannot be opened): a
        // second session would wait as long for the same end. It fails as it would have
        // without the look, its row never claimed.
        ++m_failed;
        record(looked, {});
        return;
    }
    if (looked.held) {
        // A ledger that cannot tell is no reason to leave a device alone: the claim then says
        // what the ledger does.
        std::string problem;
        if (const auto row = m_plan.rows->doneRowHeld(*looked.held, problem)) {
            const auto keyField = fieldByName(m_plan.rows->keyField());
            const std::string held =
                "row " + std::to_string(row->entry.number) + " (" + m_plan.rows->keyField() + " " +
                (keyField ? SecretText::shown(*keyField, row->entry.key, m_plan.showSecrets)
                          : row->entry.key) +
                ") of this batch, provisioned " + row->entry.endedAt;
            if (row->differing.empty()) {
                ++m_skipped;
                ProvisionRecord record{looked.started, port,          byIdNameOf(port),
                                       ExitCode::Success, looked.session, looked.seconds,
                                       static_cast<std::size_t>(row->entry.number),
                                       *looked.held,      "holds " + held};
                report(record, "skipped: it holds " + held, false);
                return;
            }
            output(port).line("it holds " + held + ", but not this run's " + row->differing +
                              ": provisioned anew");
        }
    }
    m_looked.insert(port);
    if (!startDevice(port, looked.mayWait)) {
        m_arrived.push_front(port); // waits for a row or the ledger, as any arrival
    }
}

bool ProvisionStation::leaveOut(const std::string& port, const std::string& why) {
    m_looked.erase(port);
    ++m_leftOut;
    output(port).error("not provisioned: " + why);
    return true;
}

void ProvisionStation::handleEnded() {
    std::vector<Ended> ended;
    {
        const std::lock_guard lock(m_endedMutex);
        ended.swap(m_ended);
    }
    for (const Ended& one : ended) {
        --m_running;
        if (one.look) {
            afterLook(one);
            continue;
        }
        const bool ok = one.code == ExitCode::Success;
        ok ? ++m_succeeded : ++m_failed;
        std::string rowFate;
        if (one.row) {
            Ledger::Finished finished = Ledger::Finished::Recorded;
            rowFate = m_plan.rows->finish(
                one.port, *one.row,
                {ok, one.jobBegan, one.session.step + ": " + one.session.message()}, finished);
            m_ledgerFailed = m_ledgerFailed || finished == Ledger::Finished::Refused;
            if (finished != Ledger::Finished::Recorded && m_plan.json) {
                output(one.port).error(rowFate); // the object has no word for it
            }
        }
        record(one, rowFate);
        if (ok) {
            m_provisioned[one.port] =
                one.row ? " with row " + std::to_string(one.row->entry.number) : std::string();
        }
    }
}

void ProvisionStation::record(const Ended& ended, const std::string& rowFate) {
    const std::optional<std::size_t> row =
        ended.row ? std::optional<std::size_t>(ended.row->entry.number) : std::nullopt;
    const ProvisionRecord record{ended.started, ended.port,    byIdNameOf(ended.port),
                                 ended.code,    ended.session, ended.seconds,
                                 row,           ended.values,  {}};
    const bool ok = record.code == ExitCode::Success;
    report(record,
           ok ? "provisioned" + (row ? " with " + rowFate : "")
              : "not provisioned" + (row ? "; " + rowFate : ""),
           !ok);
}

void ProvisionStation::report(const ProvisionRecord& record, const std::string& line,
                              bool failed) {
    PortOutput out = output(record.port);
    // The record first: what the log does not hold did not happen, as far as the depot knows.
    std::string error;
    // A log that an earlier krn570ctl began keeps its columns.
    const bool clockColumn = m_log.firstLine() != ProvisionRecord::csvHeaderWithoutClock();
    if (!m_log.append(record.csvLine(m_plan.showSecrets, clockColumn), error)) {
        out.error(error);
        m_interruption.interrupt(ExitCode::FileError);
    }
    if (m_plan.json) {
        out.object(record.toJson(m_plan.showSecrets));
    } else if (failed) {
        out.error(line);
    } else {
        out.line(line);
    }
}

ExitCode ProvisionStation::finish() {
    if (m_plan.rows) {
        // A last try for the ends the ledger has not taken; a stopped station's is short.
        for (const auto& [port, fate] : m_plan.rows->retry()) {
            output(port).line(fate);
        }
        for (const StationRows::Unrecorded& lost : m_plan.rows->unrecorded()) {
            m_ledgerFailed = true;
            output(lost.port).error(
                "row " + std::to_string(lost.row.entry.number) + " stays claimed in " +
                m_plan.rows->name() + ", though its device ended " +
                std::string(rowStateName(lost.end)) + ": the ledger did not answer; " +
                (lost.end == RowState::Free ? "release" : "close it --as " +
                                                              std::string(rowStateName(lost.end))) +
                " with `krn570ctl ledger` once it does");
        }
    }
    // Plugged in, but the run ended first (every row used, --count reached, Ctrl-C).
    for (const std::string& port : m_arrived) {
        if (m_plan.watch->present(port)) {
            ++m_leftOut;
            output(port).error("not provisioned: the run ended before its turn");
        }
    }
    std::string summary =
        std::to_string(m_succeeded) + " provisioned, " +
        (m_plan.skipProvisioned ? std::to_string(m_skipped) + " skipped, " : std::string()) +
        std::to_string(m_failed) + " failed, " + std::to_string(m_leftOut) + " not started";
    if (m_plan.rows) {
        summary += "; " + m_plan.rows->summary();
    }
    say(summary);
    const bool endOfDay = m_busyWhenInterrupted == 0 && m_interruption.bySignal();
    const ExitCode outcome =
        m_failed == 0 && m_leftOut == 0 && !m_ledgerFailed ? ExitCode::Success : ExitCode::Failure;
    return endOfDay ? outcome : m_interruption.exitCodeFor(outcome);
}

// What the station itself says: on standard output among the devices' lines, on standard error
// when standard output carries only JSON objects.
void ProvisionStation::say(const std::string& text) {
    // Through the devices' bounded output: a standard output that nobody reads never holds a
    // stopping station.
    output("").plain(text);
}

// The station's own lines about a device; above the devices' progress, as theirs are.
PortOutput ProvisionStation::output(const std::string& port) {
    PortOutput out = m_sessions.output(port);
    if (ProgressLine* progress = m_lines.progressLine()) {
        out.drawProgressOn(*progress);
    }
    return out;
}

} // namespace krn::cli
