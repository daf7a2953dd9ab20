// The fault campaign: a seeded generator runs several provisioning stations on one ledger against
// many emulated devices, injects faults at random moments (stations killed or interrupted,
// devices that vanish or fail, an operator's release, retire and close of rows in every state,
// copies of the values file, copies whose keys were edited; the audit log locked by another
// process; a PostgreSQL server frozen and thawed, or stopped and started again; a full disk under
// the SQLite ledger; stations under a second host identity, whose live claims the operator here
// tries to close), with two batches of other columns and two operators (two homes) on one
// machine, and after each round reads every device back and checks the ledger's promise against
// the written model of a row's life (RowState):
//   - no row's values on two devices, and no per-device value (an FTP account) on two devices;
//   - every device holds a row of its own station's batch, or none;
//   - every device that the log says was provisioned holds exactly its row;
//   - every row free, claimed by a claimant that can be named, done, spent or retired;
//   - every row's history is a path of the model that ends in its state;
//   - a station ends within a second of SIGINT, whatever its ledger and log do;
//   - a claim whose station is alive is never closed without --force;
//   - a device that a station with --skip-provisioned met again (provisioned in an earlier
//     round) and skipped holds the done row it was skipped for, and no row was claimed for it.
// A failure names its seed; KRN_CAMPAIGN_SEED replays it, KRN_CAMPAIGN_ROUNDS makes it longer
// (bench/run-fault-campaign).

#include "ChildProcess.h"
#include "OwnPostgres.h"
#include "ProvisionFixture.h"
#include "provision/ledger/LedgerLocation.h"
#include "provision/ledger/RowState.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace krn::test {
namespace {

using namespace std::chrono_literals;
using cli::RowChange;
using cli::RowState;

constexpr int kStations = 3;
constexpr int kDevicesPerStation = 2;
constexpr int kRows = 40;
constexpr int kOtherRows = 20;
// Batch A's keys are SIM PINs of six digits; batch B's, FTP accounts of this prefix.
constexpr std::string_view kOtherPrefix = "beta-";
// A station that has not ended this long after its round is hung: a failure of its own.
constexpr auto kStationEnd = 60s;
// The promise of a stop: a station ends within a second of SIGINT.
constexpr auto kStopBound = 1s;

std::uint64_t seedFromEnvironment() {
    if (const char* given = std::getenv("KRN_CAMPAIGN_SEED")) {
        return std::strtoull(given, nullptr, 10);
    }
    return std::random_device{}();
}

int roundsFromEnvironment(int ciRounds) {
    const char* given = std::getenv("KRN_CAMPAIGN_ROUNDS");
    return given ? std::atoi(given) : ciRounds;
}

// The model's state after the event named as the ledger records it; nothing when the event
// cannot happen in `from`.
std::optional<RowState> afterEvent(std::optional<RowState> from, const cli::LedgerEvent& what) {
    const std::string& event = what.event;
    if (event == "imported") {
        return from ? std::nullopt : std::optional(RowState::Free);
    }
    if (!from) {
        return std::nullopt;
    }
    const auto is = [&](RowChange change) { return event == cli::rowChangeName(change); };
    if (is(RowChange::Claim)) {
        return cli::rowChangeLeaves(RowChange::Claim, *from) ? std::optional(RowState::Claimed)
                                                             : std::nullopt;
    }
    if (is(RowChange::Release)) {
        return cli::rowChangeLeaves(RowChange::Release, *from) ? std::optional(RowState::Free)
                                                               : std::nullopt;
    }
    if (is(RowChange::Retire)) {
        return cli::rowChangeLeaves(RowChange::Retire, *from) ? std::optional(RowState::Retired)
                                                              : std::nullopt;
    }
    if (is(RowChange::Close)) {
        // "as done: ..." or "as spent: ...".
        const auto to = cli::rowStateByName(what.detail.substr(3, what.detail.find(':') - 3));
        return cli::rowChangeLeaves(RowChange::Close, *from) && to &&
                       cli::rowChangeEndsIn(RowChange::Close, *to)
                   ? to
                   : std::nullopt;
    }
    if (const auto end = cli::rowStateByName(event)) { // a device's end: done, spent, free
        // (after the operator's changes, one of which is named as a state: retired)
        return cli::rowChangeLeaves(RowChange::Finish, *from) &&
                       cli::rowChangeEndsIn(RowChange::Finish, *end)
                   ? end
                   : std::nullopt;
    }
    return std::nullopt;
}

class FaultCampaign : public Provision {
protected:
    struct Device {
        std::string name;
        std::string port;
        char batch = 'A'; // of its station's values file
        bool faulty = false;
    };

    // Runs the campaign on the ledger that `ledger` names ("" for the machine's, which the
    // operators of two homes share); `server`, when the ledger is on it, is frozen and
    // restarted; `disk`, when given, is the small file system under a SQLite ledger that fills up.
    void run(const std::string& ledger, OwnPostgres* server = nullptr,
             const std::filesystem::path& disk = {}) {
        m_server = server;
        m_disk = disk;
        m_secondHost = runProcess("unshare", {"-u", "true"}).exitCode == 0;
        const std::uint64_t seed = seedFromEnvironment();
        const int rounds = roundsFromEnvironment(3);
        SCOPED_TRACE("fault campaign seed " + std::to_string(seed) +
                     " (replay: KRN_CAMPAIGN_SEED=" + std::to_string(seed) + ")");
        m_random.seed(seed);
        m_ledgerUri = ledger;
        std::string csv = "SimPin,FtpUserName\n";
        for (int row = 0; row < kRows; ++row) {
            csv += std::to_string(100000 + row) + ",term-" + std::to_string(row) + "\n";
        }
        writeFileBytes(m_pins, csv);
        std::string other = "FtpUserName,FtpPassword\n";
        for (int row = 0; row < kOtherRows; ++row) {
            other += std::string(kOtherPrefix) + std::to_string(row) + ",pw-" +
                     std::to_string(row) + "\n";
        }
        writeFileBytes(m_other, other);
        std::filesystem::create_directory(m_machine);
        ASSERT_EQ(::chmod(m_machine.c_str(), 02770), 0);
        // Both batches in the ledger from the start, so that an edited copy always meets the rows
        // it would give out again.
        for (const auto& file : {m_pins, m_other}) {
            auto arguments = std::vector<std::string>{"ledger", "import", file.string()};
            const auto more = ledgerArguments();
            arguments.insert(arguments.end(), more.begin(), more.end());
            const ProcessResult imported = ctl(arguments);
            ASSERT_EQ(imported.exitCode, 0) << imported.err;
        }
        const auto started = std::chrono::steady_clock::now();
        for (int round = 0; round < rounds && !HasFailure(); ++round) {
            runRound(round);
            checkInvariants(round);
        }
        std::string tally;
        for (const auto& [fault, count] : m_faults) {
            tally += " " + fault + "=" + std::to_string(count);
        }
        for (const char* home : {"operator-1", "operator-2"}) {
            EXPECT_FALSE(std::filesystem::exists(m_dir / home / ".local"))
                << home << " got a ledger of its own";
        }
        std::cout << "fault campaign, seed " << seed << ": " << rounds << " rounds, "
                  << m_devices.size() << " devices, " << kStations << " stations a round;" << tally
                  << "; longest stop "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(m_longestStop).count()
                  << " ms; "
                  << std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::steady_clock::now() - started)
                         .count()
                  << " s\n";
    }

private:
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    bool chance(int percent) { return pick(100) < percent; }

    std::vector<std::string> ledgerArguments() const {
        return m_ledgerUri.empty() ? std::vector<std::string>{}
                                   : std::vector<std::string>{"--ledger", m_ledgerUri};
    }

    // A device with a fault drawn for it: most work, some vanish mid-write or fail.
    Device newDevice(int round, int index, char batch) {
        const std::string name = "r" + std::to_string(round) + "d" + std::to_string(index);
        std::vector<std::string> arguments{"--baud", "57600"};
        const int draw = pick(100);
        if (draw < 15) {
            arguments.insert(arguments.end(), {"--fault", "vanish=" + std::to_string(pick(3000))});
            ++m_faults["device vanishes"];
        } else if (draw < 19) { // rare: a silent device holds its station for 40 s of probes
            arguments.insert(arguments.end(), {"--fault", "silent"});
            ++m_faults["device silent"];
        } else if (draw < 27) {
            arguments.insert(arguments.end(), {"--fault", "write-sum-off"});
            ++m_faults["device fails the write"];
        }
        Device made{name, device(name, arguments).portPath(), batch, arguments.size() > 2};
        m_devices.push_back(made);
        return made;
    }

    // A working device of an earlier round that holds a row of `batch`, not yet met again in
    // this round.
    std::optional<Device> deviceAgain(int round, char batch) {
        std::vector<Device> earlier;
        for (const Device& device : m_devices) {
            if (device.batch == batch && !device.faulty && !m_metAgain.contains(device.port) &&
                !device.name.starts_with("r" + std::to_string(round) + "d") &&
                !keyHeld(device.name).empty()) {
                earlier.push_back(device);
            }
        }
        if (earlier.empty()) {
            return std::nullopt;
        }
        const auto drawn = static_cast<std::size_t>(pick(static_cast<int>(earlier.size())));
        const Device& chosen = earlier[drawn];
        m_metAgain.insert(chosen.port);
        return chosen;
    }

    // The values file a station of `batch` is given: the file itself, a copy in a folder of its
    // own, or (batch A) a copy in which one row's key was edited as a spreadsheet or a hand does
    // it, keeping its FTP account: refused, so its station touches nothing.
    std::string valuesFor(int round, int station, char batch) {
        const std::filesystem::path& file = batch == 'A' ? m_pins : m_other;
        if (!chance(40)) {
            return file.string();
        }
        const auto folder =
            m_dir / ("copy-" + std::to_string(round) + "-" + std::to_string(station));
        std::filesystem::create_directories(folder);
        const auto copy = folder / "rows.csv";
        if (batch == 'B' || chance(50)) {
            ++m_faults["values file copied"];
            std::filesystem::copy_file(file, copy);
            return copy.string();
        }
        const int row = pick(kRows);
        const std::string key = std::to_string(100000 + row);
        const std::string edits[] = {"0" + key, key + " ", std::to_string(900000 + row)};
        const int edit = pick(3);
        ++m_faults["key edited: " + std::string(edit == 0   ? "a leading zero"
                                                : edit == 1 ? "a space"
                                                            : "renamed")];
        std::string text = readFileBytes(file);
        text.replace(text.find("\n" + key + ","), key.size() + 2, "\n" + edits[edit] + ",");
        writeFileBytes(copy, text);
        return copy.string();
    }

    // The station's environment: one of two operators of the machine (their own homes, one with
    // a data folder that is relative), and on PostgreSQL the ledger named by --ledger or by
    // KRN570_LEDGER.
    std::vector<std::string> environmentFor() {
        const std::string home = (m_dir / (chance(50) ? "operator-1" : "operator-2")).string();
        std::vector<std::string> assignments{"HOME=" + home,
                                             chance(50) ? "XDG_DATA_HOME=data" : "XDG_DATA_HOME="};
        ++m_faults[assignments[0].ends_with("1") ? "operator 1" : "operator 2"];
        if (!m_ledgerUri.empty() && chance(50)) {
            assignments.push_back("KRN570_LEDGER=" + m_ledgerUri);
            ++m_faults["ledger named by KRN570_LEDGER"];
        }
        return assignments;
    }

    void runRound(int round) {
        std::vector<std::unique_ptr<ChildProcess>> stations;
        for (int s = 0; s < kStations; ++s) {
            const char batch = chance(33) ? 'B' : 'A';
            ++m_faults[batch == 'A' ? "station of batch A" : "station of batch B"];
            std::vector<std::string> arguments{
                kCtl,    "provision",   m_base.string(), "--values", valuesFor(round, s, batch),
                "--log", m_log.string()};
            const auto environment = environmentFor();
            const bool named = environment.back().starts_with("KRN570_LEDGER");
            const auto more = named ? std::vector<std::string>{} : ledgerArguments();
            arguments.insert(arguments.end(), more.begin(), more.end());
            for (int d = 0; d < kDevicesPerStation; ++d) {
                arguments.insert(
                    arguments.end(),
                    {"--port", newDevice(round, s * kDevicesPerStation + d, batch).port});
            }
            if (const auto again = chance(30) ? deviceAgain(round, batch) : std::nullopt) {
                // A device of an earlier round back on the bench: read first, and left alone
                // when it holds its done row.
                arguments.insert(arguments.end(), {"--port", again->port, "--skip-provisioned"});
                ++m_faults["device met again, --skip-provisioned"];
            }
            // Its lines to nowhere: the log and the ledger tell what it did. Some run as another
            // bench: a host name of their own (a UTS namespace), the same process ids.
            std::string script;
            for (const std::string& assignment : environment) {
                script += "export " + assignment.substr(0, assignment.find('=')) + "='" +
                          assignment.substr(assignment.find('=') + 1) + "'; ";
            }
            const bool elsewhere = m_secondHost && chance(30);
            if (elsewhere) {
                script += "hostname campaign-bench-2 && ";
            }
            std::vector<std::string> shell{"-c", script + "exec \"$0\" \"$@\" >/dev/null 2>&1"};
            shell.insert(shell.end(), arguments.begin(), arguments.end());
            if (elsewhere) {
                shell.insert(shell.begin(), {"-u", "/bin/sh"});
                ++m_faults["station on a second host"];
            }
            stations.push_back(
                std::make_unique<ChildProcess>(elsewhere ? "/usr/bin/unshare" : "/bin/sh", shell));
            m_roundStations.insert(stations.back()->pid());
        }
        // Faults at random moments while the stations work.
        const int faults = 1 + pick(3);
        for (int f = 0; f < faults; ++f) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(1500)));
            const int kind = pick(6);
            ChildProcess& victim = *stations[static_cast<std::size_t>(pick(kStations))];
            if (kind == 0) {
                victim.signal(SIGKILL);
                ++m_faults["station SIGKILL"];
            } else if (kind == 1) {
                interrupt(victim, round);
            } else if (kind == 2 && m_storeFault.empty()) {
                operatorMends(false);
            } else if (kind == 3) {
                toggleLogLock();
            } else if (kind == 4) {
                storeFault();
            } else if (kind == 5 && m_storeFault.empty()) {
                closeALiveClaim(stations);
            }
        }
        // The round's outages end: the stations then record what they kept.
        if (m_logLock >= 0) {
            toggleLogLock();
        }
        endStoreFault();
        for (auto& station : stations) {
            const auto ended = station->wait(kStationEnd);
            EXPECT_TRUE(ended) << "round " << round << ": a station did not end";
        }
        // After the round, as a depot would: the claims of the stations that died are mended
        // from what their devices hold.
        operatorMends(true);
        m_roundStations.clear();
        m_metAgain.clear();
    }

    // SIGINT, and the time until the station ended: held to the promise whatever the ledger
    // (frozen, down, its disk full) and the log (locked) do.
    void interrupt(ChildProcess& victim, int round) {
        const auto sent = std::chrono::steady_clock::now();
        victim.signal(SIGINT);
        ++m_faults["station SIGINT"];
        const auto ended = victim.wait(kStationEnd);
        const auto took = std::chrono::steady_clock::now() - sent;
        m_longestStop = std::max(m_longestStop, took);
        EXPECT_TRUE(ended) << "round " << round << ": a station did not end after SIGINT";
        EXPECT_LE(took, kStopBound)
            << "round " << round << ": a station took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms to end after SIGINT (log locked: " << (m_logLock >= 0)
            << ", store fault: " << m_storeFault << ")";
    }

    // Another process takes the audit log's lock, as a station frozen while writing would, and
    // lets it go at the next toggle.
    void toggleLogLock() {
        if (m_logLock >= 0) {
            ::close(m_logLock);
            m_logLock = -1;
            return;
        }
        m_logLock = ::open(m_log.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_logLock >= 0 && ::flock(m_logLock, LOCK_EX | LOCK_NB) == 0) {
            ++m_faults["audit log locked"];
        }
    }

    // The store goes away and comes back at the next one: a PostgreSQL server frozen (its
    // sockets open) or stopped; the disk under a SQLite ledger full.
    void storeFault() {
        if (!m_storeFault.empty()) {
            endStoreFault();
            return;
        }
        if (m_server) {
            m_storeFault = chance(50) ? "server frozen" : "server stopped";
            m_storeFault == "server frozen" ? m_server->freeze() : m_server->stop();
        } else if (!m_disk.empty()) {
            m_storeFault = "disk full";
            std::ofstream filler(m_disk / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size()) && filler.flush()) {
            }
        } else {
            return;
        }
        ++m_faults[m_storeFault];
    }

    void endStoreFault() {
        if (m_storeFault == "server frozen") {
            m_server->thaw();
        } else if (m_storeFault == "server stopped") {
            m_server->start();
        } else if (m_storeFault == "disk full") {
            std::filesystem::remove(m_disk / "filler");
        }
        m_storeFault.clear();
    }

    // The operator here closes a claim whose station is at work, on this host or another
    // bench: refused without --force while that station lives. (A close leaves only a claimed
    // row: one that its station finished meanwhile is refused too, and none comes free.)
    void closeALiveClaim(const std::vector<std::unique_ptr<ChildProcess>>& stations) {
        for (const auto& row : entries()) {
            const auto station = std::ranges::find_if(stations, [&](const auto& one) {
                return one->pid() == row.claimant.pid;
            });
            if (row.state != RowState::Claimed || station == stations.end() ||
                (*station)->wait(0ms)) {
                continue;
            }
            ++m_faults["close of a live claim"];
            auto arguments = std::vector<std::string>{"ledger", "close", row.key, "--as",
                                                      "spent", "--reason", "campaign"};
            const auto more = ledgerArguments();
            arguments.insert(arguments.end(), more.begin(), more.end());
            const ProcessResult result = ctl(arguments);
            // Only a station that ended meanwhile (its row's end lost) lets it go.
            EXPECT_TRUE(result.exitCode != 0 || (*station)->wait(0ms))
                << "the live claim of row " << row.key << " on " << row.claimant.host
                << " was closed";
            return;
        }
    }

    // An operator at the ledger: releases or retires rows in any state (the ledger refuses what
    // the model does not allow); after the round, each stuck claim is closed or released by
    // what its device holds, as the manual says.
    void operatorMends(bool afterRound) {
        const auto rows = entries();
        if (rows.empty()) {
            return;
        }
        if (!afterRound) {
            const auto& row = rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))];
            const bool retire = chance(30);
            ++m_faults[retire ? "operator retire" : "operator release"];
            // A claimed row's device may be at work: the ledger refuses when its station lives.
            // Without --force the operator never gives back a row that a device may hold.
            if (row.state == RowState::Claimed || row.state == RowState::Spent) {
                return; // only a device read back tells whether it may go back; see below
            }
            auto arguments = std::vector<std::string>{"ledger", retire ? "retire" : "release",
                                                      row.key, "--reason", "campaign"};
            const auto more = ledgerArguments();
            arguments.insert(arguments.end(), more.begin(), more.end());
            const ProcessResult result = ctl(arguments);
            // Free rows retire; done rows never change; a free row is not released.
            const bool allowed = retire ? cli::rowChangeLeaves(RowChange::Retire, row.state)
                                        : cli::rowChangeLeaves(RowChange::Release, row.state);
            EXPECT_EQ(result.exitCode == 0, allowed)
                << (retire ? "retire" : "release") << " of a " << cli::rowStateName(row.state)
                << " row: " << result.err;
            return;
        }
        const auto held = rowsHeld();
        for (const auto& row : rows) {
            // A device whose station was stopped may still be taking in what the station had
            // sent (a busy machine runs the emulated devices late): its rows are read back and
            // mended after the next round, as a depot reads a device once it is quiet.
            if ((row.state != RowState::Claimed && row.state != RowState::Spent) ||
                m_roundStations.contains(row.claimant.pid)) {
                continue;
            }
            const bool onADevice = held.contains(row.key);
            std::vector<std::string> arguments{"ledger"};
            if (row.state == RowState::Claimed) {
                const std::vector<std::string> verb =
                    onADevice ? std::vector<std::string>{"close", row.key, "--as", "done"}
                              : std::vector<std::string>{"release", row.key};
                arguments.insert(arguments.end(), verb.begin(), verb.end());
                ++m_faults[onADevice ? "stuck claim closed" : "stuck claim released"];
            } else {
                arguments.insert(arguments.end(), {onADevice ? "retire" : "release", row.key});
                ++m_faults[onADevice ? "spent row retired" : "spent row released"];
            }
            arguments.insert(arguments.end(), {"--reason", "device read back"});
            if (row.claimant.host != cli::Claimant::thisProcess().host) {
                // Its station was killed a moment ago: its heartbeat is still young, and the
                // operator, who saw it end, knows better.
                arguments.push_back("--force");
            }
            const auto more = ledgerArguments();
            arguments.insert(arguments.end(), more.begin(), more.end());
            const ProcessResult result = ctl(arguments);
            EXPECT_EQ(result.exitCode, 0) << result.err;
        }
    }

    std::unique_ptr<cli::Ledger> ledger() {
        std::string error;
        auto opened = cli::LedgerLocation::open(m_ledgerUri, "", false, error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }

    std::vector<cli::LedgerEntry> entries() {
        std::vector<cli::LedgerEntry> rows;
        std::string error;
        const auto opened = ledger();
        EXPECT_TRUE(opened && opened->entries(std::nullopt, rows, error)) << error;
        return rows;
    }

    // The key of the row that the device named holds: its SIM PIN (batch A), its FTP account
    // (batch B), or empty when it holds none.
    std::string keyHeld(const std::string& name) {
        if (readFileBytes(m_dir / (name + ".img")).empty()) {
            return {};
        }
        const ConfigFields fields = kept(name);
        if (fields.text(Field::SimPin).size() == 6) {
            return fields.text(Field::SimPin);
        }
        const std::string account = fields.text(Field::FtpUserName);
        return account.starts_with(kOtherPrefix) ? account : std::string();
    }

    // Each row key found on a device, and the devices that hold it.
    std::map<std::string, std::vector<std::string>> rowsHeld() {
        std::map<std::string, std::vector<std::string>> held;
        for (const Device& device : m_devices) {
            if (const std::string key = keyHeld(device.name); !key.empty()) {
                held[key].push_back(device.name);
            }
        }
        return held;
    }

    void checkInvariants(int round) {
        SCOPED_TRACE("after round " + std::to_string(round));
        const auto held = rowsHeld();
        for (const auto& [pin, devices] : held) {
            EXPECT_EQ(devices.size(), 1u)
                << "row " << pin << " is on " << devices.size() << " devices: " << devices.front()
                << ", " << devices.back();
        }
        std::map<std::string, std::vector<std::string>> accounts;
        for (const Device& device : m_devices) {
            const std::string key = keyHeld(device.name);
            if (key.empty()) {
                continue;
            }
            const char batch = key.starts_with(kOtherPrefix) ? 'B' : 'A';
            EXPECT_EQ(batch, device.batch)
                << device.name << " holds " << key << ", a row of another station's batch";
            accounts[kept(device.name).text(Field::FtpUserName)].push_back(device.name);
        }
        for (const auto& [account, devices] : accounts) {
            EXPECT_EQ(devices.size(), 1u)
                << "the FTP account " << account << " is on " << devices.size() << " devices";
        }
        const auto rows = entries();
        std::map<std::int64_t, cli::LedgerEntry> byNumber;
        for (const auto& row : rows) {
            byNumber[row.number] = row;
            if (row.state == RowState::Claimed) {
                EXPECT_FALSE(row.claimant.host.empty() || row.claimant.pid == 0)
                    << "row " << row.key << " claimed by nobody";
            }
        }
        std::map<std::string, std::string> portToDevice;
        for (const Device& device : m_devices) {
            portToDevice[device.port] = device.name;
        }
        // The history and the log as they were before this round.
        std::vector<cli::LedgerEvent> events;
        std::string error;
        const auto opened = ledger();
        ASSERT_TRUE(opened && opened->history(events, error)) << error;
        const auto log = logLines(m_log);
        // The row that a line of the log names is done, and its device holds its key.
        const auto holdsDoneRow = [&](const auto& line, const std::string& how) {
            const auto row = byNumber.find(std::stoll(line.at("row")));
            ASSERT_NE(row, byNumber.end()) << "the log names row " << line.at("row");
            EXPECT_EQ(row->second.state, RowState::Done) << "row " << row->second.key;
            const std::string device = portToDevice.at(line.at("port"));
            EXPECT_EQ(keyHeld(device), row->second.key) << device << how << row->second.number;
        };
        for (std::size_t l = m_logSeen; l < log.size(); ++l) {
            const auto& line = log[l];
            if (line.at("result") != "skipped") {
                continue;
            }
            ++m_faults["device skipped"];
            holdsDoneRow(line, " was skipped for row ");
            const std::string device = portToDevice.at(line.at("port"));
            for (std::size_t e = m_historySeen; e < events.size(); ++e) {
                EXPECT_FALSE(events[e].event == cli::rowChangeName(RowChange::Claim) &&
                             events[e].by.port == line.at("port"))
                    << "row " << events[e].key << " was claimed for " << device
                    << ", which was skipped";
            }
        }
        m_logSeen = log.size();
        m_historySeen = events.size();
        for (const auto& line : log) {
            if (line.at("result") == "ok") {
                holdsDoneRow(line, " was provisioned with row ");
            }
        }
        // Every row's history is a path of the model that ends in its state.
        std::map<std::string, std::optional<RowState>> replayed;
        std::map<std::string, std::string> path;
        for (const auto& event : events) {
            auto& state = replayed[event.key];
            path[event.key] += " " + event.event;
            const auto next = afterEvent(state, event);
            EXPECT_TRUE(next) << "row " << event.key << ": '" << event.event << "' after"
                              << path[event.key];
            state = next;
        }
        for (const auto& row : rows) {
            EXPECT_EQ(replayed[row.key], row.state)
                << "row " << row.key << " is " << cli::rowStateName(row.state) << " but its history"
                << path[row.key] << " does not end there";
        }
    }

    std::filesystem::path m_other = m_dir / "other.csv";
    std::set<std::int64_t> m_roundStations; // the processes of the round under way
    std::mt19937_64 m_random;
    std::string m_ledgerUri;
    OwnPostgres* m_server = nullptr;
    std::filesystem::path m_disk;
    bool m_secondHost = false;
    int m_logLock = -1;
    std::string m_storeFault;
    std::chrono::steady_clock::duration m_longestStop{};
    std::vector<Device> m_devices;
    std::set<std::string> m_metAgain; // ports of earlier devices given to a station this round
    std::size_t m_logSeen = 0;        // log lines and history events that earlier rounds checked
    std::size_t m_historySeen = 0;
    std::map<std::string, int> m_faults;
};

TEST_F(FaultCampaign, NoRowReachesTwoDevicesOnSqlite) {
    // The ledger on a small disk of its own that fills up, where one can be mounted (root).
    const auto disk = m_dir / "disk";
    std::filesystem::create_directory(disk);
    if (runProcess("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", disk.string()}).exitCode !=
        0) {
        run("");
        return;
    }
    struct Unmount {
        std::filesystem::path disk;
        ~Unmount() { (void)runProcess("umount", {"-l", disk.string()}); }
    } unmount{disk};
    run((disk / "ledger.sqlite").string(), nullptr, disk);
}

TEST_F(FaultCampaign, NoRowReachesTwoDevicesOnPostgres) {
    OwnPostgres server;
    if (!server.available()) {
        if (!server.skipped().empty()) {
            GTEST_SKIP() << server.skipped();
        }
        return;
    }
    run(server.uri(), &server);
}

} // namespace
} // namespace krn::test
