#include "provision/station/ProvisionStation.h"

#include "device/DeviceJobs.h"
#include "ports/PortPaths.h"
#include "provision/records/ProvisionRecord.h"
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
    if (m_plan.rows) {
        // A station that stops waits for its ledger no longer than it takes to record its rows.
        m_plan.rows->stopWhen([this] { return m_interruption.exitCode().has_value(); });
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
        startArrived();
        if (m_running == 0 && !accepting()) {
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
            continue; // gone again, or a second name of a device at work
        }
        // While devices of this station are at work, one of them may give its row back.
        if (!startDevice(port, m_running > 0)) {
            m_arrived.push_front(port);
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
    if (!accepting()) {
        m_wake.wait(std::nullopt, std::nullopt);
        return;
    }
    m_wake.wait(m_plan.watch->waitable(), m_plan.watch->untilDue());
}

bool ProvisionStation::startDevice(const std::string& port, bool mayWait) {
    Ended ended{port, std::nullopt, m_plan.base, false, std::chrono::system_clock::now(), {}, {},
                0};
    if (m_interruption.exitCode()) {
        return leaveOut(port, "the run was stopped before its turn");
    }
    if (m_plan.rows) {
        // Committed before the port is opened: nothing reaches a device without its claim.
        std::string problem;
        ended.row = m_plan.rows->claim(port, problem);
        if (!ended.row && problem.empty() && mayWait) {
            return false;
        }
        if (!ended.row) {
            return leaveOut(port, problem.empty() ? "no row of " + m_plan.rows->name() + " is free"
                                                  : problem);
        }
        if (m_interruption.exitCode()) {
            // The stop came while the claim was on its way: the device was never touched.
            bool recorded = true;
            const std::string fate = m_plan.rows->finish(
                *ended.row, {false, false, "the run was stopped before its turn"}, recorded);
            m_ledgerFailed = m_ledgerFailed || !recorded;
            return leaveOut(port, "the run was stopped before its turn; " + fate);
        }
        ended.values = ended.row->values;
    }
    ++m_running;
    ++m_active;
    // The job begins once the device answered and its clock is set; from then on the values
    // may be on their way.
    auto jobBegan = std::make_shared<std::atomic<bool>>(false);
    m_sessions.start(
        port,
        [jobBegan, job = writeJob(ended.values, true)](DeviceLink& link, PortOutput& out) {
            *jobBegan = true;
            return job(link, out);
        },
        [this, ended, jobBegan](PortOutput& out, ExitCode code, double seconds) mutable {
            ended.jobBegan = *jobBegan;
            ended.session = out.record();
            ended.code = code;
            ended.seconds = seconds;
            --m_active;
            const std::lock_guard lock(m_endedMutex);
            m_ended.push_back(std::move(ended));
            m_wake.raise();
        },
        [this](PortOutput& out) { return m_lines.observersFor(out); });
    return true;
}

bool ProvisionStation::leaveOut(const std::string& port, const std::string& why) {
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
        const bool ok = one.code == ExitCode::Success;
        ok ? ++m_succeeded : ++m_failed;
        std::string rowFate;
        if (one.row) {
            bool recorded = true;
            rowFate = m_plan.rows->finish(
                *one.row, {ok, one.jobBegan, one.session.step + ": " + one.session.message()},
                recorded);
            m_ledgerFailed = m_ledgerFailed || !recorded;
            if (!recorded && m_plan.json) {
                output(one.port).error(rowFate); // the object has no word for it
            }
        }
        record(one, rowFate);
    }
}

void ProvisionStation::record(const Ended& ended, const std::string& rowFate) {
    const std::optional<std::size_t> row =
        ended.row ? std::optional<std::size_t>(ended.row->entry.number) : std::nullopt;
    const ProvisionRecord record{ended.started, ended.port,    byIdNameOf(ended.port),
                                 ended.code,    ended.session, ended.seconds,
                                 row,           ended.values};
    PortOutput out = output(ended.port);
    // The record first: what the log does not hold did not happen, as far as the depot knows.
    std::string error;
    if (!m_log.append(record.csvLine(m_plan.showSecrets), error)) {
        out.error(error);
        m_interruption.interrupt(ExitCode::FileError);
    }
    if (m_plan.json) {
        out.object(record.toJson(m_plan.showSecrets));
    } else if (record.code == ExitCode::Success) {
        out.line("provisioned" + (row ? " with " + rowFate : ""));
    } else {
        out.error("not provisioned" + (row ? "; " + rowFate : ""));
    }
}

ExitCode ProvisionStation::finish() {
    // Plugged in, but the run ended first (every row used, --count reached, Ctrl-C).
    for (const std::string& port : m_arrived) {
        if (m_plan.watch->present(port)) {
            ++m_leftOut;
            output(port).error("not provisioned: the run ended before its turn");
        }
    }
    std::string summary = std::to_string(m_succeeded) + " provisioned, " +
                          std::to_string(m_failed) + " failed, " + std::to_string(m_leftOut) +
                          " not started";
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
