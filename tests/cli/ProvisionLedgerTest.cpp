#include "ChildProcess.h"
#include "ProvisionFixture.h"
#include "OwnPostgres.h"
#include "PostgresProxy.h"
#include "ServerOrSkip.h"
#include "TestNameServer.h"
#include "TestPostgres.h"
#include "Unprivileged.h"
#include "provision/records/ProvisionRecord.h"
#include "provision/ledger/Claimant.h"
#include "provision/ledger/SqliteDatabase.h"

#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace krn::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The station with its standard error among its standard output, as an operator's terminal
// shows them, so that a test can wait for a device's failure line.
std::unique_ptr<ChildProcess> station(const std::vector<std::string>& arguments) {
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", kCtl};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>("/bin/sh", shell);
}

// Reads the station's lines until one holds `text`; the line, or empty after 20 s of nothing.
std::string lineWith(ChildProcess& process, const std::string& text) {
    for (auto line = process.readLine(20s); line; line = process.readLine(20s)) {
        if (line->find(text) != std::string::npos) {
            return *line;
        }
    }
    return {};
}

// Waits until the emulated device logged that the host sent `exchange`.
bool waitForExchange(const std::filesystem::path& hostLog, const std::string& exchange) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (readFileBytes(hostLog).find(exchange) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class ProvisionLedger : public Provision {
protected:
    // Two devices that store what they are sent and then, asked for it back, answer the request
    // and send nothing for the second that the station waits for the image: a station stopped
    // by `signal` while it waits; the station's output.
    std::string stopWhileReadingBack(int signal) {
        std::vector<std::string> ports;
        for (const char* name : {"a", "b"}) {
            ports.push_back(device(name, {"--fault", "image-cut=0", "--log",
                                          (m_dir / (std::string(name) + ".log")).string()})
                                .portPath());
        }
        auto run = station(provision(ports));
        for (const char* name : {"a", "b"}) {
            EXPECT_TRUE(waitForExchange(m_dir / (std::string(name) + ".log"), "image-read"));
        }
        m_stationPid = run->pid();
        run->signal(signal);
        std::string output;
        for (auto line = run->readLine(20s); line; line = run->readLine(20s)) {
            output += *line + "\n";
        }
        m_stationExit = run->wait(20s).value_or(-1);
        return output;
    }

    std::vector<std::string> ledger(const std::string& verb, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"ledger", verb, "--values", m_pins.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // An emulated device whose memory holds `image` when it starts; its port.
    std::string deviceHolding(const std::string& name, const image::Image& image) {
        writeFileBytes(m_dir / (name + ".img"), std::string(image.begin(), image.end()));
        return device(name).portPath();
    }

    pid_t m_stationPid = 0;
    int m_stationExit = 0;
};

TEST_F(ProvisionLedger, CtrlCWhileDevicesReadBackSpendsTheirRows) {
    const std::string output = stopWhileReadingBack(SIGINT);
    EXPECT_EQ(m_stationExit, 130) << output;
    EXPECT_THAT(output,
                HasSubstr("0 provisioned, 2 failed, 0 not started; rows of " + m_pins.string() +
                          " in " + m_ledger.string() + ": 3 free, 2 spent"));
    EXPECT_EQ(kept("a").text(Field::SimPin) + kept("b").text(Field::SimPin), "11112222")
        << "both devices hold their rows";
    const ProcessResult next = ctl(provision({device("c").portPath()}));
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(kept("c").text(Field::SimPin), "3333");
}

TEST_F(ProvisionLedger, AKilledStationsRowsStayClaimedUntilAnOperatorReleasesThem) {
    (void)stopWhileReadingBack(SIGKILL);
    EXPECT_EQ(m_stationExit, 128 + SIGKILL);
    const ProcessResult next = ctl(provision({device("c").portPath()}));
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(kept("c").text(Field::SimPin), "3333") << "rows 1 and 2 are on devices a and b";

    const ProcessResult claimed = ctl(ledger("list", {"--state", "claimed"}));
    ASSERT_EQ(claimed.exitCode, 0) << claimed.err;
    EXPECT_THAT(claimed.out, HasSubstr("row 1 (SimPin ***1): claimed "));
    EXPECT_THAT(claimed.out, HasSubstr(" pid " + std::to_string(m_stationPid) + " on "));
    EXPECT_EQ(std::ranges::count(claimed.out, '\n'), 2);

    // Device b was found without its settings and scrapped: its row goes back.
    const ProcessResult released =
        ctl(ledger("release", {"2222", "--reason", "device b scrapped, SIM unused"}));
    EXPECT_EQ(released.exitCode, 0) << released.err;
    const ProcessResult refused = ctl(ledger("release", {"3333", "--reason", "oops"}));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("3333: not released: "));
    EXPECT_THAT(refused.err, HasSubstr("that row is done"));

    const ProcessResult again = ctl(provision({device("d").portPath()}));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(kept("d").text(Field::SimPin), "2222");
    const ProcessResult exported = ctl(ledger("export"));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_THAT(exported.out, HasSubstr("released by "));
    EXPECT_THAT(exported.out, HasSubstr(": device b scrapped, SIM unused"));
}

TEST_F(ProvisionLedger, TheVerbsTellWhoGotWhichRowWithSecretsMasked) {
    const std::string port = device("a").portPath();
    ASSERT_EQ(ctl(provision({port})).exitCode, 0);

    const ProcessResult status = ctl(ledger("status", {"--json"}));
    ASSERT_EQ(status.exitCode, 0) << status.err;
    const auto counts = nlohmann::json::parse(status.out);
    EXPECT_EQ(counts["free"], 4);
    EXPECT_EQ(counts["done"], 1);

    const ProcessResult list = ctl(ledger("list", {"--json", "--state", "done"}));
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const auto row = nlohmann::json::parse(list.out);
    EXPECT_EQ(row["row"], 1);
    EXPECT_EQ(row["key"], "***1");
    EXPECT_EQ(row["values"]["SimPin"], "***1");
    EXPECT_EQ(row["values"]["FtpUserName"], "term-a");
    EXPECT_EQ(row["port"], port);
    EXPECT_EQ(row["state"], "done");
    const ProcessResult shown = ctl(ledger("list", {"--json", "--show-secrets"}));
    EXPECT_EQ(nlohmann::json::parse(shown.out.substr(0, shown.out.find('\n')))["key"], "1111");

    const ProcessResult exported = ctl(ledger("export"));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::string error;
    const auto records = cli::CsvReader::parse(exported.out, error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(records->size(), 6u);
    EXPECT_EQ((*records)[0].fields[3], "SimPin");
    EXPECT_EQ((*records)[1].fields[2], "done");
    EXPECT_THAT((*records)[1].fields.back(), HasSubstr(" claimed by "));
    EXPECT_THAT((*records)[1].fields.back(), HasSubstr(" done by "));
    // The PIN as a number of its own: a process id or a time may hold its digits.
    EXPECT_FALSE(std::regex_search(exported.out, std::regex("(^|[^0-9])1111([^0-9]|$)")))
        << exported.out;

    // Row 5 is in both files.
    writeFileBytes(m_dir / "more.csv", "SimPin,FtpUserName\n5555,term-e\n6666,term-f\n");
    const ProcessResult imported = ctl({"ledger", "import", (m_dir / "more.csv").string()});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "1 row of " + (m_dir / "more.csv").string() + " added to " +
                                m_ledger.string() + "; 1 held already\n");
    EXPECT_EQ(nlohmann::json::parse(ctl({"ledger", "status", "--json"}).out)["free"], 5);
    EXPECT_EQ(nlohmann::json::parse(ctl(ledger("status", {"--json"})).out)["free"], 4)
        << "pins.csv's batch: 6666 is more.csv's";
    struct Refused {
        std::string uri;
        std::string error;
    };
    const Refused refused[] = {
        {"mysql://x", "--ledger takes a file or a PostgreSQL connection string"},
        {"postgresql://bench:s3cret@ledger/db", "put it in ~/.pgpass"},
        {"postgresql://ledger/db?password=s3cret", "put it in ~/.pgpass"},
    };
    for (const Refused& r : refused) {
        const ProcessResult wrong = ctl({"ledger", "status", "--ledger", r.uri});
        EXPECT_EQ(wrong.exitCode, 3) << r.uri;
        EXPECT_THAT(wrong.err, HasSubstr(r.error)) << r.uri;
    }
    const ProcessResult missing =
        ctl({"ledger", "status", "--ledger", (m_dir / "x.ledger").string()});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_THAT(missing.err, HasSubstr("x.ledger: no ledger"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "x.ledger")) << "a look made a ledger";
}

TEST_F(ProvisionLedger, ACsvEditedBetweenRunsIsRefusedBeforeAnyDeviceIsTouched) {
    ASSERT_EQ(ctl(provision({device("a").portPath()})).exitCode, 0);
    writeFileBytes(m_pins, "SimPin,FtpUserName\n1111,term-x\n2222,\"term, b\"\n");
    const std::string port = device("b", {"--log", (m_dir / "b.log").string()}).portPath();
    const ProcessResult edited = ctl(provision({port}));
    EXPECT_EQ(edited.exitCode, 3);
    EXPECT_THAT(edited.err, HasSubstr(m_pins.string() + ": line 2: " + m_ledger.string() +
                                      " holds the row of SimPin ***1 with other values"));
    EXPECT_EQ(readFileBytes(m_dir / "b.log"), "");
}

// Stations on two machines, or two started at once on one: the store decides.
TEST_F(ProvisionLedger, TwoStationsRacingForTheLastRowGiveItToOne) {
    TestPostgres server;
    KRN_SKIP_UNLESS_SERVER(server);
    const std::vector<std::pair<std::string, std::vector<std::string>>> stores{
        {"SQLite", {}}, {"PostgreSQL", {"--ledger", server.uri()}}};
    for (const auto& [store, ledgerArguments] : stores) {
        SCOPED_TRACE(store);
        writeFileBytes(m_pins, "SimPin\n1111\n" + std::string(store == "SQLite" ? "" : "\n"));
        std::filesystem::remove(m_ledger);
        std::vector<std::unique_ptr<ChildProcess>> stations;
        for (const std::string name : {"x", "y"}) {
            const std::string port = device(store + name).portPath();
            stations.push_back(station(provision({port}, ledgerArguments)));
        }
        std::vector<int> codes;
        for (auto& one : stations) {
            codes.push_back(one->wait(30s).value_or(-1));
        }
        std::ranges::sort(codes);
        EXPECT_EQ(codes, (std::vector<int>{0, 1}));
        EXPECT_EQ(kept(store + "x").text(Field::SimPin) == "1111",
                  kept(store + "y").text(Field::SimPin) != "1111")
            << "one device got the row";
    }
}

TEST_F(ProvisionLedger, ADatabaseThatGoesAwayHoldsNewDevicesUntilItIsBack) {
    TestPostgres server(TestPostgres::Scope::Database);
    KRN_SKIP_UNLESS_SERVER(server);
    const auto watched = m_dir / "ports";
    std::filesystem::create_directory(watched);
    auto run = station(provision({}, {"--watch-dir", watched.string(), "--ledger", server.uri()}));
    ASSERT_THAT(lineWith(*run, "watching"), HasSubstr(watched.string()));
    const auto link = [&](const std::string& name) { return (watched / name).string(); };

    device("first", {"--link", link("first")});
    EXPECT_EQ(lineWith(*run, link("first") + ": provisioned"),
              link("first") + ": provisioned with row 1");
    server.shutOut();
    const auto hostLog = m_dir / "second.log";
    device("second", {"--link", link("second"), "--log", hostLog.string()});
    EXPECT_THAT(lineWith(*run, "new devices wait for it"),
                HasSubstr("the ledger cannot be used: "));
    EXPECT_EQ(readFileBytes(hostLog), "") << "a device without a claim was touched";
    server.letIn();
    EXPECT_EQ(lineWith(*run, link("second") + ": provisioned"),
              link("second") + ": provisioned with row 2");
    device("third", {"--link", link("third")});
    EXPECT_EQ(lineWith(*run, link("third") + ": provisioned"),
              link("third") + ": provisioned with row 3");
    run->signal(SIGINT);
    EXPECT_EQ(run->wait(20s), 0) << "the end of the day, every device provisioned";

    const ProcessResult status = ctl({"ledger", "status", "--json", "--ledger", server.uri()});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    const auto counts = nlohmann::json::parse(status.out);
    EXPECT_EQ(counts["done"], 3);
    EXPECT_EQ(counts["free"], 2);
    EXPECT_EQ(counts["claimed"], 0);
}

// A device whose clock does not keep the time set stamps its records wrongly: it is not
// written, its row comes free, and the log's clock column says so. A log that an earlier
// krn570ctl began keeps its columns.
TEST_F(ProvisionLedger, ADeviceWhoseClockDoesNotKeepTheTimeIsNotProvisioned) {
    const std::string late =
        device("late", {"--fault", "clock-ignore-set", "--clock", "2005-03-06 09:15"}).portPath();
    const std::string good = device("good").portPath();
    auto run = station(provision({late, good}));
    EXPECT_THAT(lineWith(*run, late + ": not provisioned"), HasSubstr("row 1 is free again"));
    EXPECT_EQ(run->wait(30s), 1);
    EXPECT_EQ(kept("late").text(Field::FtpServer), "") << "the device was written";
    std::map<std::string, std::map<std::string, std::string>> byPort;
    for (const auto& line : logLines(m_log)) {
        byPort[line.at("port")] = line;
    }
    EXPECT_EQ(byPort[late]["result"], "failed");
    EXPECT_EQ(byPort[late]["step"], "clock");
    EXPECT_EQ(byPort[late]["clock"], "not kept");
    EXPECT_EQ(byPort[good]["clock"], "kept");
    EXPECT_EQ(byPort[good]["row"], "2");

    writeFileBytes(m_log, cli::ProvisionRecord::csvHeaderWithoutClock()); // an older log
    EXPECT_EQ(ctl(provision({device("next").portPath()})).exitCode, 0);
    std::string error;
    const auto records = cli::CsvReader::parse(readFileBytes(m_log), error);
    ASSERT_TRUE(records && records->size() == 2) << error;
    EXPECT_EQ(records->at(1).fields.size(), records->at(0).fields.size());
}

// The ledger's store goes away while a device is at work (a server that restarts, a disk
// that fills up): what became of the device is kept and written once the store is back, and the
// station, its work done, waits for it.
TEST_F(ProvisionLedger, AnEndTheLedgerCouldNotTakeIsWrittenOnceItIsBack) {
    TestPostgres server(TestPostgres::Scope::Database);
    KRN_SKIP_UNLESS_SERVER(server);
    const auto hostLog = m_dir / "a.log";
    const std::string port = device("a", {"--log", hostLog.string()}).portPath();
    auto run = station(provision({port}, {"--ledger", server.uri()}));
    ASSERT_TRUE(waitForExchange(hostLog, "clock-set"));
    server.shutOut();
    EXPECT_THAT(lineWith(*run, port + ": provisioned with row 1, which stays claimed for now"),
                HasSubstr("that it is done is written once the ledger answers"));
    server.letIn();
    EXPECT_EQ(lineWith(*run, port + ": the ledger answers again"),
              port + ": the ledger answers again: row 1");
    EXPECT_EQ(run->wait(30s), 0);
    const ProcessResult status = ctl({"ledger", "status", "--json", "--ledger", server.uri()});
    EXPECT_EQ(nlohmann::json::parse(status.out)["done"], 1) << status.err;
}

// A disk full under the SQLite ledger says so, and the ends it did not take are written once
// space is freed. The disk is a small tmpfs (root only; skipped elsewhere).
TEST_F(ProvisionLedger, AFullDiskIsNamedAndLosesNoEnd) {
    const auto disk = m_dir / "disk";
    std::filesystem::create_directory(disk);
    if (runProcess("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", disk.string()}).exitCode !=
        0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (not root?)";
    }
    struct Unmount {
        std::filesystem::path disk;
        ~Unmount() { (void)runProcess("umount", {"-l", disk.string()}); }
    } unmount{disk};
    const auto ledger = (disk / "ledger.sqlite").string();
    const auto filler = disk / "filler";
    const auto fill = [&] {
        std::ofstream out(filler, std::ios::binary | std::ios::app);
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size()) && out.flush()) {
        }
    };
    ASSERT_EQ(ctl({"ledger", "import", m_pins.string(), "--ledger", ledger}).exitCode, 0);
    fill();
    const ProcessResult full = ctl(provision({device("early").portPath()}, {"--ledger", ledger}));
    EXPECT_THAT(full.err + full.out, HasSubstr("the disk is full"));
    std::filesystem::remove(filler);

    const auto hostLog = m_dir / "a.log";
    const std::string port = device("a", {"--log", hostLog.string()}).portPath();
    auto run = station(provision({port}, {"--ledger", ledger}));
    ASSERT_TRUE(waitForExchange(hostLog, "clock-set"));
    fill();
    EXPECT_THAT(lineWith(*run, port + ": provisioned with row 1, which stays claimed"),
                HasSubstr("the disk is full"));
    std::filesystem::remove(filler);
    EXPECT_THAT(lineWith(*run, port + ": the ledger answers again"), HasSubstr("row"));
    EXPECT_EQ(run->wait(30s), 0);
    EXPECT_THAT(ctl({"ledger", "status", "--ledger", ledger}).out, HasSubstr("done: 1"));
}

// With --skip-provisioned a device is read first, and one that holds a done row of the run's
// batch, with the settings that the run writes, is left alone and spends no row. Every other
// device is provisioned as without the option: one holding a row of another batch, a row that
// never went out, a done row under other settings, or nothing readable (erased memory).
TEST_F(ProvisionLedger, ADeviceThatHoldsADoneRowOfTheBatchIsSkipped) {
    writeFileBytes(m_pins, "SimPin,FtpUserName\n1111,term-a\n2222,term-b\n3333,term-c\n"
                           "4444,term-d\n5555,term-e\n6666,term-f\n7777,term-g\n");
    const auto other = m_dir / "other.csv";
    writeFileBytes(other, "SimPin,FtpUserName\n9001,other-a\n");
    const std::string a = device("a").portPath();
    ASSERT_EQ(ctl(provision({a, device("b").portPath()})).exitCode, 0);
    const std::string o = device("o").portPath();
    ASSERT_EQ(ctl({"provision", m_base.string(), "--values", other.string(), "--log",
                   m_log.string(), "--port", o})
                  .exitCode,
              0);
    const std::string pinOfA = kept("a").text(Field::SimPin);

    ConfigFields changed = kept("b");
    changed.text(Field::FtpServer) = "old.example.com";
    ConfigFields neverOut = kept("b");
    neverOut.text(Field::SimPin) = "7777";
    neverOut.text(Field::FtpUserName) = "term-g";
    image::Image erased{};
    erased.fill(0xFF);
    const std::map<std::string, std::string> provisioned{
        {"o", o},
        {"changed", deviceHolding("changed", image::encodeImage(changed))},
        {"never", deviceHolding("never", image::encodeImage(neverOut))},
        {"erased", deviceHolding("erased", erased)},
    };
    std::vector<std::string> ports{a};
    for (const auto& [name, port] : provisioned) {
        ports.push_back(port);
    }
    const ProcessResult second = ctl(provision(ports, {"--skip-provisioned"}));
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_THAT(second.out, HasSubstr(a + ": skipped: it holds row "));
    EXPECT_THAT(second.out, HasSubstr(" of this batch, provisioned 20"));
    EXPECT_THAT(second.out, HasSubstr(provisioned.at("changed") + ": it holds row "));
    EXPECT_THAT(second.out, HasSubstr("but not this run's FtpServer: provisioned anew"));
    EXPECT_THAT(second.out,
                HasSubstr("4 provisioned, 1 skipped, 0 failed, 0 not started; rows of " +
                          m_pins.string() + " in " + m_ledger.string() + ": 1 free, 6 done"));
    EXPECT_EQ(kept("a").text(Field::SimPin), pinOfA);
    std::set<std::string> pins{pinOfA, kept("b").text(Field::SimPin)};
    for (const auto& [name, port] : provisioned) {
        EXPECT_EQ(kept(name).text(Field::FtpServer), "ftp.example.com") << name;
        EXPECT_TRUE(pins.insert(kept(name).text(Field::SimPin)).second)
            << name << " got a row that went out before";
    }
    const auto lines = logLines(m_log);
    const auto skipped = std::ranges::find_if(
        lines, [](const auto& line) { return line.at("result") == "skipped"; });
    ASSERT_NE(skipped, lines.end());
    EXPECT_EQ(skipped->at("port"), a);
    EXPECT_THAT(skipped->at("message"), HasSubstr("holds row " + skipped->at("row") + " ("));
    EXPECT_EQ(std::ranges::count(lines, std::string("skipped"),
                                 [](const auto& line) { return line.at("result"); }),
              1);

    // Without the option the same device is provisioned again, with a row of its own.
    EXPECT_EQ(ctl(provision({a})).exitCode, 0);
    EXPECT_NE(kept("a").text(Field::SimPin), pinOfA);
}

// SIGINT ends a station whatever its ledger does: a PostgreSQL server whose processes are frozen
// with their sockets open answers nothing, and the station still ends while it is frozen, with
// the signal's code and a line that says what became of its device's row.
TEST_F(ProvisionLedger, CtrlCEndsAStationWhoseServerIsFrozen) {
    OwnPostgres server;
    KRN_SKIP_UNLESS_SERVER(server);
    const auto hostLog = m_dir / "a.log";
    const std::string port =
        device("a", {"--fault", "image-cut=0", "--log", hostLog.string()}).portPath();
    auto run = station(provision({port}, {"--ledger", server.uri()}));
    ASSERT_TRUE(waitForExchange(hostLog, "image-read"));
    server.freeze();
    run->signal(SIGINT);
    EXPECT_THAT(lineWith(*run, port + ": not provisioned"),
                HasSubstr("row 1, which stays claimed"));
    EXPECT_EQ(run->wait(20s), 130) << "the station waited for the frozen server";
}

// A COMMIT that the server carried out but whose answer comes only after the stop's cancel
// counts for what the server said: the row is spent, not left claimed, and the line says so.
// The answer is held back by a proxy on the way, until the station's cancel request passes.
TEST_F(ProvisionLedger, ACommitAnsweredAfterTheStopsCancelCountsForWhatTheServerSaid) {
    OwnPostgres server;
    KRN_SKIP_UNLESS_SERVER(server);
    PostgresProxy proxy(server.uri());
    const auto hostLog = m_dir / "a.log";
    const std::string port =
        device("a", {"--fault", "image-cut=0", "--log", hostLog.string()}).portPath();
    auto run = station(provision({port}, {"--ledger", proxy.uri()}));
    ASSERT_TRUE(waitForExchange(hostLog, "image-read")); // the claim is committed
    proxy.holdNextCommitAnswer();
    run->signal(SIGINT);
    EXPECT_TRUE(proxy.waitForCancelAfterCommit(20s)) << "the station never cancelled its COMMIT";
    EXPECT_THAT(lineWith(*run, port + ": not provisioned"), HasSubstr("row 1 is spent"));
    EXPECT_EQ(run->wait(20s), 130);
    const ProcessResult status = ctl({"ledger", "status", "--json", "--ledger", server.uri()});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(nlohmann::json::parse(status.out)["spent"], 1);
    EXPECT_EQ(nlohmann::json::parse(status.out)["claimed"], 0);
}

// A station whose connection to its server dropped connects again, and the server's host name
// is looked up again; a name server that never answers holds that lookup for minutes. SIGINT
// still ends the station at once. The station runs in a mount namespace of its own, whose
// resolv.conf names a name server of the test's (root only; skipped elsewhere).
TEST_F(ProvisionLedger, CtrlCEndsAStationWhoseServersNameIsNeverResolved) {
    TestNameServer names("127.0.0.153");
    if (!names.listening() || runProcess("unshare", {"-m", "true"}).exitCode != 0) {
        GTEST_SKIP() << (names.listening() ? "no mount namespace can be made here" : names.why());
    }
    OwnPostgres server;
    KRN_SKIP_UNLESS_SERVER(server);
    PostgresProxy proxy(server.uri());
    const auto resolver = m_dir / "resolv.conf";
    // A lookup then waits 30 s for each of five tries.
    writeFileBytes(resolver, "nameserver 127.0.0.153\noptions timeout:30 attempts:5\n");
    // A device that answers nothing keeps the station probing it for half a minute and more: a
    // device at work throughout, its row claimed.
    const auto hostLog = m_dir / "a.log";
    const std::string port =
        device("a", {"--fault", "silent", "--log", hostLog.string()}).portPath();
    std::vector<std::string> arguments{"-m",
                                       "/bin/sh",
                                       "-c",
                                       "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\" 2>&1",
                                       resolver.string(),
                                       kCtl};
    for (const std::string& argument :
         provision({port}, {"--ledger", proxy.uri("ledger.krn570.test")})) {
        arguments.push_back(argument);
    }
    ChildProcess run("/usr/bin/unshare", arguments);
    ASSERT_TRUE(waitForExchange(hostLog, "probe"));
    names.fallSilent();
    proxy.cutConnections();
    // The station's heartbeat finds the connection gone and connects again.
    ASSERT_TRUE(names.waitForUnanswered(30s)) << "the station did not look the name up again";
    run.signal(SIGINT);
    EXPECT_THAT(lineWith(run, port + ": not provisioned"), HasSubstr("row 1, which stays claimed"));
    EXPECT_EQ(run.wait(10s), 130) << "the station waited for the name server";
}

} // namespace
} // namespace krn::test

namespace krn::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class OneLedger : public Provision {
protected:
    std::string pin(const std::string& name) { return kept(name).text(Field::SimPin); }
};

// A copy of the values file in another folder, a link to it, a new name for it: the rows are the
// user's ledger's, known by their keys, and none goes out a second time.
TEST_F(OneLedger, ACopyALinkOrARenameOfTheValuesFileNeverHandsARowOutTwice) {
    ASSERT_EQ(ctl(provision({device("a").portPath()})).exitCode, 0);
    std::filesystem::create_directories(m_dir / "elsewhere");
    const auto copy = m_dir / "elsewhere" / "pins.csv";
    std::filesystem::copy_file(m_pins, copy);
    const auto link = m_dir / "link.csv";
    std::filesystem::create_symlink(m_pins, link);
    const auto renamed = m_dir / "renamed.csv";
    std::filesystem::copy_file(m_pins, renamed);
    std::set<std::string> pins{pin("a")};
    for (const auto& [name, file] : std::vector<std::pair<std::string, std::filesystem::path>>{
             {"b", copy}, {"c", link}, {"d", renamed}}) {
        auto arguments = provision({device(name).portPath()});
        arguments.at(3) = file.string();
        const ProcessResult run = ctl(arguments);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_TRUE(pins.insert(pin(name)).second) << name << " got a row again: " << pin(name);
    }
    EXPECT_FALSE(std::filesystem::exists(copy.string() + ".ledger")) << "a ledger beside the copy";
    // A ledger that an earlier krn570ctl kept beside the file holds rows that went out: used only
    // when named.
    writeFileBytes(m_pins.string() + ".ledger", "");
    const ProcessResult earlier = ctl(provision({device("e").portPath()}));
    EXPECT_EQ(earlier.exitCode, 3);
    EXPECT_THAT(earlier.err, HasSubstr("give --ledger " + m_pins.string() + ".ledger"));
}

// Two customers' batches, of other columns, in one ledger: each station gives out the rows of
// its own file alone, and counts them.
TEST_F(OneLedger, EachStationGivesOutItsOwnBatchAndCountsIt) {
    ASSERT_EQ(ctl(provision({device("a").portPath()})).exitCode, 0);
    // A spreadsheet's export where the comma is the decimal mark.
    const auto b = m_dir / "b.csv";
    writeFileBytes(b, "FtpUserName;FtpPassword\nbeta-1;pw-1\n");
    auto arguments = provision({device("b").portPath()});
    arguments.at(3) = b.string();
    const ProcessResult second = ctl(arguments);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_THAT(second.err.substr(0, second.err.find('\n')),
                HasSubstr(b.string() + ": read with ';'"));
    EXPECT_THAT(second.out, HasSubstr("rows of " + b.string() + " in " + m_ledger.string() +
                                      ": 0 free, 1 done"));
    EXPECT_EQ(kept("b").text(Field::FtpUserName), "beta-1");
    EXPECT_EQ(kept("b").text(Field::SimPin), "0000") << "the base's, not a row of pins.csv";

    arguments = provision({device("c", {"--log", (m_dir / "c.log").string()}).portPath()});
    arguments.at(3) = b.string();
    const ProcessResult none = ctl(arguments);
    EXPECT_EQ(none.exitCode, 1) << "pins.csv's four free rows are not b.csv's";
    EXPECT_EQ(readFileBytes(m_dir / "c.log"), "");

    const auto count = [&](std::vector<std::string> more) {
        std::vector<std::string> command{"ledger", "status", "--json"};
        command.insert(command.end(), more.begin(), more.end());
        const ProcessResult status = ctl(command);
        EXPECT_EQ(status.exitCode, 0) << status.err;
        const auto json = nlohmann::json::parse(status.out, nullptr, false);
        return json.is_object() ? json["free"].get<int>() * 10 + json["done"].get<int>() : -1;
    };
    EXPECT_EQ(count({}), 42);
    EXPECT_EQ(count({"--values", m_pins.string()}), 41);
    EXPECT_EQ(count({"--values", b.string()}), 1);
    const ProcessResult listed = ctl({"ledger", "list", "--values", b.string()});
    EXPECT_EQ(listed.out.find("row 6 (FtpUserName beta-1): done"), 0u) << listed.out;
    EXPECT_EQ(std::ranges::count(listed.out, '\n'), 1);

    // A new copy of pins.csv without four of its free rows: told once, four keys named at most
    // three.
    writeFileBytes(m_dir / "fewer.csv", "SimPin,FtpUserName\n1111,term-a\n6666,term-f\n");
    const ProcessResult fewer = ctl({"ledger", "import", (m_dir / "fewer.csv").string()});
    EXPECT_THAT(fewer.err, HasSubstr("holds 4 free rows of an earlier file of this batch that " +
                                     (m_dir / "fewer.csv").string() +
                                     " no longer has (***2, ***3, ***4 and 1 more)"));
    EXPECT_EQ(ctl({"ledger", "import", (m_dir / "fewer.csv").string()}).err.find("warning"),
              std::string::npos);
}

// The machine's folder, made by the package (setgid, its group the serial ports'): one ledger
// for every operator, which the group can write; KRN570_LEDGER names another, --ledger wins.
TEST_F(OneLedger, TheMachinesLedgerServesEveryOperatorUnlessAnotherIsNamed) {
    const ProcessResult alone = ctl({"ledger", "import", m_pins.string()});
    EXPECT_THAT(alone.err, HasSubstr(m_machine.string() +
                                     " (the machine's ledger, made by the package) is missing: "
                                     "this user's own ledger " +
                                     m_ledger.string() + " is used"));
    std::filesystem::create_directory(m_machine);
    ASSERT_EQ(::chmod(m_machine.c_str(), 02770), 0);
    const auto machineLedger = m_machine / "ledger.sqlite";
    const ProcessResult first = ctl(provision({device("a").portPath()}));
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr(" in " + machineLedger.string() + ": 4 free, 1 done"));
    EXPECT_THAT(first.err, ::testing::Not(HasSubstr("is missing")));
    struct stat info {};
    ASSERT_EQ(::stat(machineLedger.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u) << "the other operators of the group write it too";

    // Another user's run with a relative data folder, or a HOME of its own: the same ledger.
    const ProcessOptions otherUser{
        .environment = {{"HOME", (m_dir / "home2").string()}, {"XDG_DATA_HOME", "data"}}};
    const ProcessResult second = runProcess(kCtl, provision({device("b").portPath()}), otherUser);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(kept("b").text(Field::SimPin), "2222");

    const auto named = m_dir / "named.sqlite";
    const ProcessOptions withVariable{.environment = {{"KRN570_LEDGER", named.string()}}};
    const ProcessResult third = runProcess(kCtl, provision({device("c").portPath()}), withVariable);
    EXPECT_EQ(third.exitCode, 0) << third.err;
    EXPECT_EQ(kept("c").text(Field::SimPin), "1111") << "a ledger of its own";
    const ProcessResult status = runProcess(
        kCtl, {"ledger", "status", "--json", "--ledger", machineLedger.string()}, withVariable);
    EXPECT_EQ(nlohmann::json::parse(status.out)["done"], 2) << "--ledger wins";
    EXPECT_FALSE(std::filesystem::exists(m_dir / "home2")) << "nothing in the other user's home";
}

// Under sudo the ledger is the calling user's, in that user's data folder, and every folder and
// file made for it belongs to that user, so that the same user's runs without sudo can use it.
// Run as root with sudo's variables, for a user of the test's own: an entry in a passwd file of
// the test's, bind-mounted in a mount namespace of the run's own (root only).
TEST_F(OneLedger, UnderSudoTheCallersLedgerIsUsedAndStaysTheirs) {
    if (!runningAsRoot() || runProcess("/usr/bin/unshare", {"-m", "true"}).exitCode != 0) {
        GTEST_SKIP() << "needs root and a mount namespace";
    }
    constexpr uid_t kOperator = 4711;
    const auto home = m_dir / "operator";
    std::filesystem::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), kOperator, kOperator), 0);
    const auto passwd = m_dir / "passwd";
    writeFileBytes(passwd, readFileBytes("/etc/passwd") +
                               "krn-operator:x:4711:4711::" + home.string() + ":/bin/sh\n");
    const auto rootHome = m_dir / "root";
    const ProcessOptions sudo{.environment = {{"SUDO_USER", "krn-operator"},
                                              {"SUDO_UID", "4711"},
                                              {"SUDO_GID", "4711"},
                                              {"HOME", rootHome.string()},
                                              {"XDG_DATA_HOME", ""}}};
    const ProcessResult imported =
        runProcess("/usr/bin/unshare",
                   {"-m", "/bin/sh", "-c", "mount --bind \"$0\" /etc/passwd && exec \"$@\"",
                    passwd.string(), kCtl, "ledger", "import", m_pins.string()},
                   sudo);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const auto folder = home / ".local" / "share" / "krn570config";
    EXPECT_THAT(imported.err,
                HasSubstr("this user's own ledger " + (folder / "ledger.sqlite").string()));
    std::vector<std::filesystem::path> made{home / ".local", home / ".local" / "share", folder};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        made.push_back(entry.path());
    }
    EXPECT_GE(made.size(), 4u) << "no ledger in " << folder;
    for (const auto& path : made) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, kOperator) << path << " is not the calling user's";
        EXPECT_EQ(info.st_gid, kOperator) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(rootHome)) << "nothing in root's home";
}

// The ledger that an earlier krn570ctl kept beside pins.csv is found whatever names the file:
// a symbolic or a hard link, standard input, and for an import as for a run.
TEST_F(OneLedger, AnEarlierLedgerBesideTheValuesFileIsFoundUnderAnyOfItsNames) {
    writeFileBytes(m_pins.string() + ".ledger", "");
    std::filesystem::create_directory(m_dir / "other");
    std::filesystem::create_symlink(m_pins, m_dir / "other" / "link.csv");
    std::filesystem::create_hard_link(m_pins, m_dir / "hard.csv");
    const std::string port = device("a", {"--log", (m_dir / "a.log").string()}).portPath();
    const auto run = [&](const std::string& values) {
        auto arguments = provision({port});
        arguments.at(3) = values;
        return arguments;
    };
    const std::vector<std::pair<std::string, ProcessResult>> runs{
        {"a symbolic link", ctl(run((m_dir / "other" / "link.csv").string()))},
        {"a hard link", ctl(run((m_dir / "hard.csv").string()))},
        {"an import", ctl({"ledger", "import", (m_dir / "hard.csv").string()})},
        {"standard input",
         runProcess("/bin/sh", {"-c", "exec \"$0\" \"$@\" < " + m_pins.string(), kCtl, "provision",
                                m_base.string(), "--values", "/dev/stdin", "--log", m_log.string(),
                                "--port", port})},
    };
    for (const auto& [name, result] : runs) {
        EXPECT_EQ(result.exitCode, 3) << name << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr("give --ledger " + m_pins.string() + ".ledger")) << name;
    }
    EXPECT_EQ(readFileBytes(m_dir / "a.log"), "");
    EXPECT_FALSE(std::filesystem::exists(m_ledger)) << "no row went into another ledger";
}

TEST_F(OneLedger, AValuesFileThatIsNoFileOfRowsIsReadNoFurther) {
    const ProcessResult zero = ctl({"provision", m_base.string(), "--values", "/dev/zero", "--log",
                                    m_log.string(), "--port", "/dev/null"});
    EXPECT_EQ(zero.exitCode, 3);
    EXPECT_THAT(zero.err, HasSubstr("/dev/zero: is over 64 MiB"));
    EXPECT_FALSE(std::filesystem::exists("/dev/zero.ledger"));
}

// A row claimed by a process alive on this host (this test, as a station would be) is not given
// back by mistake; the operator who knows better forces it, and the history says so.
TEST_F(OneLedger, AReleaseOfARowThatALiveStationHoldsIsRefusedNamingIt) {
    ASSERT_EQ(ctl({"ledger", "import", m_pins.string()}).exitCode, 0);
    const auto self = cli::Claimant::thisProcess("/dev/ttyUSB7");
    cli::SqliteDatabase(m_ledger).run(
        "UPDATE ledger_rows SET state = 'claimed', host = $1, pid = $2, port = $3, "
        "claimed_at = 'then' WHERE key = '1111'",
        {self.host, std::to_string(self.pid), self.port});
    const ProcessResult listed = ctl({"ledger", "list", "--state", "claimed"});
    EXPECT_THAT(listed.out, HasSubstr("pid " + std::to_string(self.pid) +
                                      " on /dev/ttyUSB7; claimant alive (pid " +
                                      std::to_string(self.pid) + " runs on this host)"));
    const ProcessResult refused = ctl({"ledger", "release", "1111", "--reason", "oops"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err,
                HasSubstr("claimed by " + self.host + " pid " + std::to_string(self.pid) +
                          " on /dev/ttyUSB7, a station that may be alive (pid " +
                          std::to_string(self.pid) + " runs on this host)"));
    const ProcessResult forced =
        ctl({"ledger", "release", "1111", "--reason", "read back: empty", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_THAT(ctl({"ledger", "export"}).out, HasSubstr("released by"));
    EXPECT_THAT(ctl({"ledger", "export"}).out, HasSubstr("read back: empty (forced past"));

    // Rows that the file no longer has: named at the import, retired on purpose.
    writeFileBytes(m_dir / "fewer.csv", "SimPin,FtpUserName\n1111,term-a\n2222,\"term, b\"\n");
    const ProcessResult fewer = ctl({"ledger", "import", (m_dir / "fewer.csv").string()});
    EXPECT_THAT(fewer.err,
                HasSubstr("holds 3 free rows of an earlier file of this batch that " +
                          (m_dir / "fewer.csv").string() + " no longer has (***3, ***4, ***5)"));
    EXPECT_EQ(
        ctl({"ledger", "retire", "3333", "4444", "5555", "--reason", "not in stock"}).exitCode, 0);
    const ProcessResult status = ctl({"ledger", "status"});
    EXPECT_THAT(status.out, HasSubstr("retired: 3"));
    EXPECT_EQ(ctl({"ledger", "close", "2222", "--as", "done", "--reason", "x"}).exitCode, 1)
        << "a free row is not closed";
}

} // namespace
} // namespace krn::test
