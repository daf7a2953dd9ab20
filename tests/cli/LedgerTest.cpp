#include "provision/ledger/Ledger.h"

#include "ServerOrSkip.h"
#include "TemporaryDirectory.h"
#include "TestPostgres.h"
#include "provision/ledger/LedgerLocation.h"
#include "provision/ledger/PostgresDatabase.h"
#include "provision/ledger/SqliteDatabase.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace krn::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The two stores a ledger is kept in; each test gets a fresh one.
struct SqliteStore {
    [[nodiscard]] bool available() const { return true; }
    [[nodiscard]] std::string skipped() const { return {}; }
    [[nodiscard]] std::unique_ptr<SqlDatabase> connect() const {
        return std::make_unique<SqliteDatabase>(m_dir / "pins.csv.ledger");
    }
    test::TemporaryDirectory m_dir;
};

struct PostgresStore {
    [[nodiscard]] bool available() const { return m_server.available(); }
    [[nodiscard]] std::string skipped() const { return m_server.skipped(); }
    [[nodiscard]] std::unique_ptr<SqlDatabase> connect() const {
        return std::make_unique<PostgresDatabase>(m_server.uri());
    }
    test::TestPostgres m_server;
};

template <typename Store>
class LedgerCases : public ::testing::Test {
protected:
    void SetUp() override { KRN_SKIP_UNLESS_SERVER(m_store); }

    // A station's own connection to the store.
    std::unique_ptr<Ledger> open() {
        std::string error;
        auto ledger = Ledger::open(m_store.connect(), error);
        EXPECT_TRUE(ledger) << error;
        return ledger;
    }

    KeyedRows rows(const std::string& csv, std::optional<Field> key = {}) {
        test::writeFileBytes(m_dir / "pins.csv", csv);
        std::string error;
        auto values = ValuesFile::read(m_dir / "pins.csv", error);
        EXPECT_TRUE(values) << error;
        auto keyed = KeyedRows::of(*values, "pins.csv", key, error);
        EXPECT_TRUE(keyed) << error;
        return *keyed;
    }

    // Imports `csv`; the error, empty when it was taken.
    std::string import(Ledger& ledger, const std::string& csv, std::size_t expectAdded = 0,
                       std::optional<Field> key = {}) {
        std::string error;
        Ledger::Imported imported;
        if (ledger.import(rows(csv, key), m_who, imported, error)) {
            EXPECT_EQ(imported.added, expectAdded) << csv;
        }
        return error;
    }

    std::optional<LedgerEntry> claim(Ledger& ledger) {
        std::optional<LedgerEntry> claimed;
        std::string error;
        EXPECT_TRUE(ledger.claim(m_who, claimed, error)) << error;
        return claimed;
    }

    std::map<RowState, std::size_t> counts(Ledger& ledger) {
        std::map<RowState, std::size_t> counts;
        std::string error;
        EXPECT_TRUE(ledger.counts(counts, error)) << error;
        return counts;
    }

    Store m_store;
    test::TemporaryDirectory m_dir;
    Claimant m_who{"bench-1", 4242, "/dev/ttyUSB0", "/dev/serial/by-id/usb-A-if00"};
    const std::string m_pins = "SimPin,FtpUserName\n1111,term-a\n2222,term-b\n3333,term-c\n";
};

using Stores = ::testing::Types<SqliteStore, PostgresStore>;
class StoreNames {
public:
    template <typename Store>
    static std::string GetName(int) {
        return std::is_same_v<Store, SqliteStore> ? "Sqlite" : "Postgres";
    }
};
TYPED_TEST_SUITE(LedgerCases, Stores, StoreNames);

TYPED_TEST(LedgerCases, ImportTakesNewRowsOnceAndRefusesAnyThatChanged) {
    auto ledger = this->open();
    ASSERT_TRUE(ledger);
    EXPECT_EQ(this->import(*ledger, this->m_pins, 3), "");
    EXPECT_EQ(this->import(*ledger, this->m_pins, 0), "") << "every station imports its copy";
    // Columns in another order, one row more: only that row is new.
    EXPECT_EQ(
        this->import(*ledger, "FtpUserName,SimPin\nterm-b,2222\nterm-d,4444\n", 1, Field::SimPin),
        "");

    struct Case {
        const char* name;
        std::string csv;
        std::string error;
    };
    const Case refused[] = {
        {"a row edited between runs", "SimPin,FtpUserName\n5555,term-e\n1111,term-a\n2222,term-x\n",
         "pins.csv: line 4: " + ledger->name() + " holds the row of SimPin ***2 with other values"},
        {"other columns", "SimPin\n2222\n",
         ledger->name() + " holds the row of SimPin ***2 with other values"},
    };
    for (const Case& c : refused) {
        const std::string error = this->import(*ledger, c.csv);
        EXPECT_THAT(error, HasSubstr(c.error)) << c.name;
        EXPECT_THAT(error, Not(HasSubstr("2222"))) << c.name << ": the key is a PIN";
    }
    std::string error;
    Ledger::Imported imported;
    EXPECT_FALSE(
        ledger->import(this->rows(this->m_pins, Field::FtpUserName), this->m_who, imported, error))
        << "another key column: the same SIM PINs under other keys";
    EXPECT_EQ(this->counts(*ledger)[RowState::Free], 4u) << "a refused file adds nothing";

    const auto first = this->claim(*ledger);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key, "1111");
    EXPECT_EQ(first->number, 1);
    EXPECT_EQ(first->values, (std::vector<std::string>{"1111", "term-a"}));
    EXPECT_EQ(first->source, "pins.csv: line 2");
}

// Two customers' batches, of other columns, in one ledger: a station of one never gets a row of
// the other, and each batch is counted on its own.
TYPED_TEST(LedgerCases, AStationClaimsOnlyTheRowsOfItsOwnBatch) {
    auto ledger = this->open();
    ASSERT_TRUE(ledger);
    std::string error;
    Ledger::Imported a;
    Ledger::Imported b;
    ASSERT_TRUE(ledger->import(this->rows(this->m_pins), this->m_who, a, error)) << error;
    ASSERT_TRUE(ledger->import(this->rows("FtpUserName,FtpPassword,SimPin\nbeta1,pw1,7001\n"
                                          "beta2,pw2,7002\n"),
                               this->m_who, b, error))
        << error;
    EXPECT_EQ(b.added, 2u);
    EXPECT_NE(a.batch, b.batch);
    EXPECT_TRUE(b.freeNotInFile.empty()) << "another customer's rows are no rows it dropped";

    std::vector<std::string> gotB;
    for (std::optional<LedgerEntry> row; ledger->claim(this->m_who, row, error, b.batch) && row;) {
        gotB.push_back(row->key);
        EXPECT_EQ(row->keyField, "FtpUserName");
        EXPECT_EQ(row->fields, (std::vector<std::string>{"FtpUserName", "FtpPassword", "SimPin"}));
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(gotB, (std::vector<std::string>{"beta1", "beta2"}));
    std::map<RowState, std::size_t> counts;
    ASSERT_TRUE(ledger->counts(counts, error, b.batch)) << error;
    EXPECT_EQ(counts[RowState::Claimed], 2u);
    EXPECT_EQ(counts[RowState::Free], 0u);
    ASSERT_TRUE(ledger->counts(counts, error, a.batch)) << error;
    EXPECT_EQ(counts[RowState::Free], 3u);
    bool free = true;
    ASSERT_TRUE(ledger->anyFree(free, error, b.batch)) << error;
    EXPECT_FALSE(free);

    // The same keys from a copy, in another order: the same batch. A file of some of them is a
    // batch of its own that gives out those alone.
    Ledger::Imported again;
    ASSERT_TRUE(ledger->import(this->rows("SimPin,FtpUserName\n3333,term-c\n1111,term-a\n"
                                          "2222,term-b\n"),
                               this->m_who, again, error))
        << error;
    EXPECT_EQ(again.batch, a.batch);
    Ledger::Imported part;
    ASSERT_TRUE(
        ledger->import(this->rows("SimPin,FtpUserName\n3333,term-c\n"), this->m_who, part, error))
        << error;
    const auto first = [&](const std::string& batch) {
        std::optional<LedgerEntry> row;
        EXPECT_TRUE(ledger->claim(this->m_who, row, error, batch)) << error;
        return row ? row->key : "";
    };
    EXPECT_EQ(first(part.batch), "3333");
    EXPECT_EQ(first(part.batch), "");
    EXPECT_EQ(first(a.batch), "1111");
}

// The same SIM PIN, FTP account or password under another key (a key retyped, re-saved by a
// spreadsheet, a row of another customer's batch) is refused naming both rows; a column the
// operator calls shared may repeat.
TYPED_TEST(LedgerCases, APerDeviceValueGoesOutOnceWhateverItsKey) {
    struct Case {
        const char* name;
        std::string csv;
        std::optional<Field> key;
        std::vector<Field> shared;
        std::string error; // empty: taken
    };
    const Case cases[] = {
        {"a PIN under a new FTP account",
         "FtpUserName,SimPin\nterm-x,2222\n",
         Field::FtpUserName,
         {},
         "line 2: the SimPin of FtpUserName term-x is that of the row of SimPin ***2 "
         "(pins.csv: line 3), which"},
        {"an FTP account under a new PIN",
         "SimPin,FtpUserName\n9999,term-c\n",
         {},
         {},
         "line 2: the FtpUserName of SimPin ***9 is that of the row of SimPin ***3"},
        {"the same, shared on purpose",
         "SimPin,FtpUserName\n9999,term-c\n",
         {},
         {Field::FtpUserName},
         ""},
        {"a key re-saved without its leading zero",
         "SimPin,FtpUserName\n815,term-y\n",
         {},
         {},
         "line 2: SimPin **5 is the row of SimPin ***5 (pins.csv: line 5) in"},
        {"a key the ledger holds with other columns",
         "SimPin,FtpPassword\n1111,pw\n",
         {},
         {},
         "holds the row of SimPin ***1 with other values"},
        {"new values, new keys", "SimPin,FtpUserName\n4444,term-d\n", {}, {}, ""},
    };
    for (const Case& c : cases) {
        const TypeParam store;
        std::string error;
        auto ledger = Ledger::open(store.connect(), error);
        ASSERT_TRUE(ledger) << error;
        ASSERT_EQ(this->import(*ledger, this->m_pins + "0815,term-z\n", 4), "");
        test::writeFileBytes(this->m_dir / "pins.csv", c.csv);
        const auto values = ValuesFile::read(this->m_dir / "pins.csv", error);
        const auto rows = KeyedRows::of(*values, "pins.csv", c.key, error, c.shared);
        ASSERT_TRUE(rows) << c.name << ": " << error;
        Ledger::Imported imported;
        EXPECT_EQ(ledger->import(*rows, this->m_who, imported, error), c.error.empty())
            << c.name << ": " << error;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.name;
        EXPECT_THAT(error, Not(HasSubstr("2222"))) << c.name << ": a PIN in a message";
        EXPECT_EQ(this->counts(*ledger)[RowState::Free], c.error.empty() ? 5u : 4u) << c.name;
    }
}

// A ledger that an earlier krn570ctl laid out, one set of columns for all its rows: opened, its
// rows keep their values and state and go out with their file.
TYPED_TEST(LedgerCases, ALedgerOfTheFirstLayoutIsBroughtUpToThisOne) {
    const auto db = this->m_store.connect();
    const std::string counted = db->countedKeyType();
    db->run("CREATE TABLE ledger_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)");
    db->run("CREATE TABLE ledger_rows (number " + counted +
            " PRIMARY KEY, key TEXT NOT NULL UNIQUE, row_values TEXT NOT NULL, "
            "source TEXT NOT NULL, state TEXT NOT NULL, host TEXT NOT NULL DEFAULT '', "
            "pid BIGINT NOT NULL DEFAULT 0, port TEXT NOT NULL DEFAULT '', "
            "by_id TEXT NOT NULL DEFAULT '', claimed_at TEXT NOT NULL DEFAULT '', "
            "ended_at TEXT NOT NULL DEFAULT '')");
    db->run("CREATE TABLE ledger_history (id " + counted +
            " PRIMARY KEY, key TEXT NOT NULL, at TEXT NOT NULL, event TEXT NOT NULL, "
            "host TEXT NOT NULL, pid BIGINT NOT NULL, port TEXT NOT NULL, by_id TEXT NOT NULL, "
            "detail TEXT NOT NULL)");
    db->run("INSERT INTO ledger_meta (name, value) VALUES ('schema', '1'), "
            "('fields', '[\"SimPin\",\"FtpUserName\"]'), ('key', 'SimPin')");
    db->run("INSERT INTO ledger_rows (key, row_values, source, state) VALUES "
            "('1111', '[\"1111\",\"term-a\"]', 'pins.csv: line 2', 'done'), "
            "('2222', '[\"2222\",\"term-b\"]', 'pins.csv: line 3', 'free')");
    auto ledger = this->open();
    ASSERT_TRUE(ledger);
    std::string error;
    Ledger::Imported imported;
    ASSERT_TRUE(ledger->import(this->rows(this->m_pins), this->m_who, imported, error)) << error;
    EXPECT_EQ(imported.added, 1u) << "3333 alone is new";
    std::optional<LedgerEntry> row;
    ASSERT_TRUE(ledger->claim(this->m_who, row, error, imported.batch) && row) << error;
    EXPECT_EQ(row->key, "2222");
    EXPECT_EQ(row->fields, (std::vector<std::string>{"SimPin", "FtpUserName"}));
    EXPECT_EQ(row->values, (std::vector<std::string>{"2222", "term-b"}));
}

TYPED_TEST(LedgerCases, ARowEndsDoneSpentOrFreeAndOnlyAFreeOneIsClaimedAgain) {
    auto ledger = this->open();
    ASSERT_TRUE(ledger);
    ASSERT_EQ(this->import(*ledger, this->m_pins + "4444,term-d\n", 4), "");
    struct Case {
        RowState end;
        const char* nextKey; // what the next claim gets
    };
    const Case cases[] = {
        {RowState::Done, "2222"},
        {RowState::Spent, "3333"},
        {RowState::Free, "3333"},
    };
    std::optional<LedgerEntry> row = this->claim(*ledger);
    for (const Case& c : cases) {
        ASSERT_TRUE(row);
        std::string error;
        EXPECT_EQ(ledger->finish(*row, c.end, "image write: failed", error),
                  Ledger::Finished::Recorded)
            << error;
        // Told again by a station whose first answer was lost: recorded once (the history
        // below).
        EXPECT_EQ(ledger->finish(*row, c.end, "image write: failed", error),
                  Ledger::Finished::Recorded)
            << error;
        if (c.end != RowState::Done) {
            EXPECT_EQ(ledger->finish(*row, RowState::Done, "", error), Ledger::Finished::Refused)
                << "ended once only";
        }
        row = this->claim(*ledger);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->key, c.nextKey) << rowStateName(c.end);
    }
    EXPECT_EQ(row->claimant.port, "/dev/ttyUSB0");
    EXPECT_EQ(row->claimant.pid, 4242);

    // A station that dies holds its claims: another connection never gets them.
    ledger.reset();
    auto next = this->open();
    ASSERT_TRUE(next);
    const auto last = this->claim(*next);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->key, "4444");
    EXPECT_FALSE(this->claim(*next)) << "none left";
    const std::map<RowState, std::size_t> expected{{RowState::Free, 0},
                                                   {RowState::Claimed, 2},
                                                   {RowState::Done, 1},
                                                   {RowState::Spent, 1},
                                                   {RowState::Retired, 0}};
    EXPECT_EQ(this->counts(*next), expected);

    std::vector<LedgerEvent> events;
    std::string error;
    ASSERT_TRUE(next->history(events, error)) << error;
    std::vector<std::string> ofSecond;
    for (const LedgerEvent& event : events) {
        if (event.key == "2222") {
            ofSecond.push_back(event.event + (event.detail.empty() ? "" : ": " + event.detail));
        }
    }
    EXPECT_EQ(ofSecond, (std::vector<std::string>{"imported: pins.csv: line 3", "claimed",
                                                  "spent: image write: failed"}));
}

TYPED_TEST(LedgerCases, StationsRacingForRowsNeverShareOne) {
    auto ledger = this->open();
    ASSERT_TRUE(ledger);
    std::string csv = "SimPin\n";
    for (int i = 0; i < 40; ++i) {
        csv += std::to_string(1000 + i) + "\n";
    }
    ASSERT_EQ(this->import(*ledger, csv, 40), "");
    constexpr int kStations = 8;
    std::vector<std::unique_ptr<Ledger>> stations;
    for (int i = 0; i < kStations; ++i) {
        stations.push_back(this->open());
        ASSERT_TRUE(stations.back());
    }
    std::vector<std::vector<std::string>> got(kStations);
    std::vector<std::string> errors(kStations);
    std::vector<std::thread> threads;
    for (int i = 0; i < kStations; ++i) {
        threads.emplace_back([&, i] {
            for (;;) {
                std::optional<LedgerEntry> row;
                if (!stations[i]->claim(this->m_who, row, errors[i]) || !row) {
                    return;
                }
                got[i].push_back(row->key);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::multiset<std::string> all;
    for (int i = 0; i < kStations; ++i) {
        EXPECT_EQ(errors[i], "") << "station " << i;
        all.insert(got[i].begin(), got[i].end());
    }
    EXPECT_EQ(all.size(), 40u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 40u) << "a row went twice";
}

TYPED_TEST(LedgerCases, AnOperatorReleasesOnlyClaimedOrSpentRowsAndTheReasonIsKept) {
    auto ledger = this->open();
    ASSERT_TRUE(ledger);
    ASSERT_EQ(this->import(*ledger, this->m_pins + "4444,term-d\n", 4), "");
    std::string error;
    const auto done = this->claim(*ledger);
    const auto spent = this->claim(*ledger);
    const auto claimed = this->claim(*ledger);
    ASSERT_TRUE(done && spent && claimed);
    ASSERT_EQ(ledger->finish(*done, RowState::Done, "", error), Ledger::Finished::Recorded)
        << error;
    ASSERT_EQ(ledger->finish(*spent, RowState::Spent, "", error), Ledger::Finished::Recorded)
        << error;

    struct Case {
        const char* key;
        std::string error; // empty: released
    };
    const Case cases[] = {
        {"3333", ""},
        {"2222", ""},
        {"1111", "that row is done; only a claimed or spent row can be released"},
        {"4444", "that row is free"},
        {"9999", "holds no row of that key"},
    };
    const Claimant op{"office", 7, "", ""};
    for (const Case& c : cases) {
        error.clear();
        const Ledger::OperatorChange release{RowChange::Release, RowState::Free,
                                             "SIM broken, device scrapped", false};
        EXPECT_EQ(ledger->change(c.key, release, op, error), c.error.empty()) << c.key;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.key;
    }
    EXPECT_EQ(ledger->finish(*claimed, RowState::Done, "", error), Ledger::Finished::Refused)
        << "the station's claim ended when the row was released";
    EXPECT_THAT(error, HasSubstr("row 3 is no longer claimed by this station"));

    std::vector<LedgerEntry> free;
    ASSERT_TRUE(ledger->entries(RowState::Free, free, error)) << error;
    ASSERT_EQ(free.size(), 3u);
    EXPECT_EQ(free[0].key, "2222");
    EXPECT_EQ(free[0].claimant.host, "") << "a free row forgets its claim";
    std::vector<LedgerEvent> events;
    ASSERT_TRUE(ledger->history(events, error)) << error;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "released");
    EXPECT_EQ(events.back().detail, "SIM broken, device scrapped");
    EXPECT_EQ(events.back().by.host, "office");
}

// The operator's changes against rows in every state: which ones each change leaves, and a row
// claimed by a process alive on this host (this test) refused unless forced, the force recorded.
TYPED_TEST(LedgerCases, OperatorChangesLeaveOnlyTheirStatesAndSpareALiveClaimant) {
    const Claimant op{"office", 7, "", ""};
    const Claimant live = Claimant::thisProcess("/dev/ttyUSB3");
    const Claimant dead{"another-host", 99, "/dev/ttyUSB4", ""};
    // Each row's state before the change: key 1 free, 2 claimed by a process alive here (this
    // test), 3 claimed on another host, 4 done, 5 spent, 6 retired.
    const auto prepare = [&](Ledger& ledger) {
        ASSERT_EQ(this->import(ledger, "SimPin\n1\n2\n3\n4\n5\n6\n", 6), "");
        std::string error;
        std::optional<LedgerEntry> row;
        for (const Claimant& who : {dead, live, op, op, op}) {
            ASSERT_TRUE(ledger.claim(who, row, error) && row) << error;
        }
        std::vector<LedgerEntry> claimed;
        ASSERT_TRUE(ledger.entries(RowState::Claimed, claimed, error)) << error;
        // Rows 1 to 5 are claimed; row 1 goes back to free.
        for (const auto& [index, end] : {std::pair{0, RowState::Free}, std::pair{3, RowState::Done},
                                         std::pair{4, RowState::Spent}}) {
            ASSERT_EQ(ledger.finish(claimed[index], end, "", error), Ledger::Finished::Recorded)
                << error;
        }
        ASSERT_TRUE(
            ledger.change("6", {RowChange::Retire, RowState::Retired, "gone", false}, op, error))
            << error;
    };
    struct Case {
        RowChange change;
        RowState to;
        bool force;
        std::map<std::string, std::string> outcome; // key: the error's words, empty when done
    };
    const std::string live3 = "may be alive (pid " + std::to_string(live.pid) + " runs on this host)";
    const Case cases[] = {
        {RowChange::Release,
         RowState::Free,
         false,
         {{"1", "that row is free"},
          {"2", live3},
          {"3", ""},
          {"4", "that row is done"},
          {"5", ""},
          {"6", "that row is retired"}}},
        {RowChange::Release, RowState::Free, true, {{"2", ""}}},
        {RowChange::Retire,
         RowState::Retired,
         false,
         {{"1", ""},
          {"2", live3},
          {"3", ""},
          {"4", "that row is done"},
          {"5", ""},
          {"6", "retired"}}},
        {RowChange::Close,
         RowState::Done,
         false,
         {{"1", "that row is free"}, {"2", live3}, {"3", ""}, {"5", "that row is spent"}}},
        {RowChange::Close, RowState::Spent, true, {{"2", ""}}},
        {RowChange::Close, RowState::Free, false, {{"3", "never closed as free"}}},
    };
    for (const Case& c : cases) {
        // A fresh ledger for each change.
        const TypeParam store;
        std::string opened;
        auto ledger = Ledger::open(store.connect(), opened);
        ASSERT_TRUE(ledger) << opened;
        prepare(*ledger);
        for (const auto& [key, words] : c.outcome) {
            std::string error;
            const bool changed =
                ledger->change(key, {c.change, c.to, "read back", c.force}, op, error);
            const std::string what =
                std::string(rowChangeName(c.change)) + " " + key + (c.force ? " forced" : "");
            EXPECT_EQ(changed, words.empty()) << what << ": " << error;
            EXPECT_THAT(error, HasSubstr(words)) << what;
            if (changed) {
                std::vector<LedgerEntry> rows;
                ASSERT_TRUE(ledger->entries(c.to, rows, error)) << error;
                EXPECT_TRUE(std::ranges::any_of(rows, [&](const auto& r) { return r.key == key; }))
                    << what;
                std::vector<LedgerEvent> events;
                ASSERT_TRUE(ledger->history(events, error)) << error;
                EXPECT_EQ(events.back().event, rowChangeName(c.change)) << what;
                EXPECT_EQ(events.back().detail.find("forced") != std::string::npos,
                          c.force && key == "2")
                    << what << ": " << events.back().detail;
            }
        }
    }
    // A retired row never goes out.
    auto ledger = this->open();
    ASSERT_EQ(this->import(*ledger, "SimPin\n1\n", 1), "");
    std::string error;
    ASSERT_TRUE(ledger->change("1", {RowChange::Retire, RowState::Retired, "x", false}, op, error))
        << error;
    std::optional<LedgerEntry> row;
    ASSERT_TRUE(ledger->claim(op, row, error)) << error;
    EXPECT_FALSE(row) << "a retired row was claimed";
}

// A claim's station may be alive by its process on this host, or by its heartbeat from any host:
// a bench of another name, or a clone of this one (its own PID namespace: the same host name
// and pid, another process), is alive while it beats and gone once its heartbeat is old, and
// only a gone one's row is given back without --force.
TYPED_TEST(LedgerCases, AStationIsAliveWhileItsProcessRunsHereOrItsHeartbeatIsYoung) {
    const Claimant self = Claimant::thisProcess("/dev/ttyUSB1");
    Claimant otherBench = self;
    otherBench.host = "bench-2";
    otherBench.machine = "another machine";
    Claimant clone = self; // a bench cloned from this one's image: its own PID namespace
    clone.machine += " pid:[1]";
    Claimant reused = self; // this host's pid, since given to another process
    reused.started = "1";
    struct Case {
        Claimant who;
        std::int64_t beatAgo;
        ClaimantLife life;
        std::string why;
    };
    const Case cases[] = {
        // The seconds are counted when the test looks, which a busy machine may delay.
        {otherBench, 0, ClaimantLife::Alive, "its heartbeat came [0-9]+ s ago from bench-2"},
        {otherBench, 600, ClaimantLife::Gone, "no heartbeat from bench-2 for 10 min"},
        {clone, 5, ClaimantLife::Alive, "its heartbeat came [0-9]+ s ago from " + self.host},
        {clone, 600, ClaimantLife::Gone, "no heartbeat from " + self.host + " for 10 min"},
        {reused, 0, ClaimantLife::Gone, "on this host is another process now"},
        {self, 600, ClaimantLife::Alive, "runs on this host"},
    };
    auto ledger = this->open();
    ASSERT_EQ(this->import(*ledger, "SimPin\n1\n2\n3\n4\n5\n6\n", 6), "");
    const auto database = this->m_store.connect();
    std::string error;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Claimant who = cases[i].who;
        who.station = "station-" + std::to_string(i);
        std::optional<LedgerEntry> row;
        ASSERT_TRUE(ledger->claim(who, row, error) && row) << error;
        database->run("UPDATE ledger_stations SET heartbeat = heartbeat - $1 WHERE station = $2",
                      {std::to_string(cases[i].beatAgo), who.station});
    }
    std::vector<LedgerEntry> claimed;
    ASSERT_TRUE(ledger->entries(RowState::Claimed, claimed, error)) << error;
    ASSERT_EQ(claimed.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ClaimantLiveness liveness = livenessOf(claimed[i].claimant, claimed[i].heartbeatAge);
        EXPECT_EQ(lifeName(liveness.life), std::string(lifeName(cases[i].life))) << i;
        EXPECT_THAT(liveness.why, testing::ContainsRegex(cases[i].why)) << i;
        const bool released = ledger->change(
            claimed[i].key, {RowChange::Release, RowState::Free, "read back", false}, {}, error);
        EXPECT_EQ(released, cases[i].life != ClaimantLife::Alive) << i << ": " << error;
    }
}

// A database whose every statement is passed on, and after the first that matches `after`, runs
// `meanwhile`: another connection's work between two statements of one transaction.
class Interleaved final : public SqlDatabase {
public:
    Interleaved(std::unique_ptr<SqlDatabase> inner, std::string after,
                std::function<void()> meanwhile)
        : m_inner(std::move(inner))
        , m_after(std::move(after))
        , m_meanwhile(std::move(meanwhile)) {}
    SqlRows run(const std::string& sql, const std::vector<std::string>& parameters) override {
        SqlRows rows = m_inner->run(sql, parameters);
        if (m_meanwhile && sql.starts_with(m_after)) {
            std::exchange(m_meanwhile, {})();
        }
        return rows;
    }
    using SqlDatabase::run;
    void begin() override { m_inner->begin(); }
    void commit() override { m_inner->commit(); }
    void rollback() override { m_inner->rollback(); }
    void lockForChanges() override { m_inner->lockForChanges(); }
    [[nodiscard]] std::string countedKeyType() const override { return m_inner->countedKeyType(); }
    [[nodiscard]] std::string claimLocking() const override { return m_inner->claimLocking(); }
    [[nodiscard]] std::string name() const override { return m_inner->name(); }

private:
    std::unique_ptr<SqlDatabase> m_inner;
    std::string m_after;
    std::function<void()> m_meanwhile;
};

// An operator's release reads the row, then changes it; a station that finishes the row between
// the two keeps what it did. (On SQLite the operator's transaction holds the write lock from its
// start, so nothing comes between.)
TEST(PostgresLedger, AReleaseNeverUndoesAFinishThatCameBetweenItsReadAndItsChange) {
    const test::TestPostgres server;
    if (!server.available()) {
        GTEST_SKIP() << server.skipped();
    }
    std::string error;
    auto station = Ledger::open(std::make_unique<PostgresDatabase>(server.uri()), error);
    ASSERT_TRUE(station) << error;
    const test::TemporaryDirectory dir;
    test::writeFileBytes(dir / "pins.csv", "SimPin\n1111\n");
    const auto values = ValuesFile::read(dir / "pins.csv", error);
    const auto rows = KeyedRows::of(*values, "pins.csv", {}, error);
    Ledger::Imported imported;
    const Claimant who{"bench-9", 1, "/dev/ttyUSB0", ""};
    ASSERT_TRUE(station->import(*rows, who, imported, error)) << error;
    std::optional<LedgerEntry> row;
    ASSERT_TRUE(station->claim(who, row, error) && row) << error;

    auto operatorLedger =
        Ledger::open(std::make_unique<Interleaved>(
                         std::make_unique<PostgresDatabase>(server.uri()), "SELECT number, key",
                         [&] {
                             std::string finished;
                             EXPECT_EQ(station->finish(*row, RowState::Done, "", finished),
                                       Ledger::Finished::Recorded)
                                 << finished;
                         }),
                     error);
    ASSERT_TRUE(operatorLedger) << error;
    EXPECT_FALSE(operatorLedger->change("1111", {RowChange::Release, RowState::Free, "x", false},
                                        {"office", 7, "", ""}, error));
    EXPECT_THAT(error, HasSubstr("changed meanwhile"));
    std::vector<LedgerEntry> done;
    ASSERT_TRUE(station->entries(RowState::Done, done, error)) << error;
    EXPECT_EQ(done.size(), 1u) << "the device holds the row: it stays done";
}

// A ledger edited by hand: a message that names the row, never an abort or a wrong state.
TYPED_TEST(LedgerCases, AHandEditedRowIsReportedByItsKey) {
    struct Case {
        const char* edit;
        std::string error;
    };
    const Case cases[] = {
        {"UPDATE ledger_rows SET host = 'x', port = 'y', claimed_at = 'z', pid = 0, state = 'lost' "
         "WHERE key = '2222'",
         "row 2 (key 2222): its state 'lost' is none of free, claimed, done, spent, retired"},
        {"UPDATE ledger_rows SET row_values = '{\"a\": 1}' WHERE key = '2222'",
         "row 2 (key 2222): its values are not a list of texts"},
        {"UPDATE ledger_rows SET row_values = '[1, 2]' WHERE key = '2222'",
         "row 2 (key 2222): its values are not a list of texts"},
    };
    for (const Case& c : cases) {
        const TypeParam store;
        std::string error;
        auto ledger = Ledger::open(store.connect(), error);
        ASSERT_TRUE(ledger) << error;
        ASSERT_EQ(this->import(*ledger, this->m_pins, 3), "");
        store.connect()->run(c.edit);
        std::vector<LedgerEntry> entries;
        EXPECT_FALSE(ledger->entries(std::nullopt, entries, error)) << c.edit;
        EXPECT_THAT(error, HasSubstr(c.error));
        EXPECT_FALSE(ledger->change("2222", {RowChange::Release, RowState::Free, "x", false},
                                    this->m_who, error));
        EXPECT_THAT(error, HasSubstr(c.error));
    }
}

TEST(SqliteLedger, AHandEditedPidIsReportedByItsRow) {
    // SQLite keeps whatever text it is given in a BIGINT column; PostgreSQL refuses it.
    const test::TemporaryDirectory dir;
    std::string error;
    auto ledger = Ledger::open(std::make_unique<SqliteDatabase>(dir / "l"), error);
    ASSERT_TRUE(ledger) << error;
    test::writeFileBytes(dir / "pins.csv", "SimPin\n1111\n");
    const auto values = ValuesFile::read(dir / "pins.csv", error);
    Ledger::Imported imported;
    ASSERT_TRUE(ledger->import(*KeyedRows::of(*values, "pins.csv", {}, error), {"h", 1, "", ""},
                               imported, error));
    SqliteDatabase(dir / "l").run("UPDATE ledger_rows SET pid = 'twelve'");
    std::vector<LedgerEntry> entries;
    EXPECT_FALSE(ledger->entries(std::nullopt, entries, error));
    EXPECT_THAT(error, HasSubstr("row 1 (key 1111): pid 'twelve' is not a number"));
}

TYPED_TEST(LedgerCases, LookingAtADatabaseWithoutALedgerMakesNoTables) {
    std::string error;
    EXPECT_FALSE(Ledger::open(this->m_store.connect(), error, false));
    EXPECT_THAT(error, HasSubstr("holds no ledger"));
    EXPECT_THROW(this->m_store.connect()->run("SELECT 1 FROM ledger_meta"), SqlError)
        << "a look made the ledger's tables";
}

TYPED_TEST(LedgerCases, AnImportNamesTheFreeRowsThatItsFileNoLongerHas) {
    auto ledger = this->open();
    ASSERT_EQ(this->import(*ledger, this->m_pins, 3), "");
    ASSERT_TRUE(this->claim(*ledger)); // 1111 is claimed: not free, not named
    std::string error;
    Ledger::Imported imported;
    ASSERT_TRUE(ledger->import(this->rows("SimPin,FtpUserName\n2222,term-b\n"), this->m_who,
                               imported, error))
        << error;
    EXPECT_EQ(imported.freeNotInFile, std::vector<std::string>{"***3"}) << "masked as the PIN is";
}

// A station that stops waits for a ledger that another connection holds no longer than a grace:
// SQLite's wait for the lock asks the stop; PostgreSQL's statement is cancelled, and its claim
// does not commit behind the station's back.
TYPED_TEST(LedgerCases, AWaitForTheLedgerEndsOnTheStop) {
    auto ledger = this->open();
    ASSERT_EQ(this->import(*ledger, this->m_pins, 3), "");
    const auto holder = this->m_store.connect();
    holder->begin(); // SQLite: the write lock
    if (!holder->claimLocking().empty()) {
        holder->run("LOCK TABLE ledger_rows IN ACCESS EXCLUSIVE MODE"); // claims skip locked rows
    }
    std::atomic<int> asked = 0;
    ledger->stopWhen([&] { return ++asked > 0; });
    std::optional<LedgerEntry> claimed;
    std::string error;
    EXPECT_FALSE(ledger->claim(this->m_who, claimed, error));
    EXPECT_GT(asked.load(), 0) << "the wait never asked for the stop";
    holder->rollback();
    EXPECT_EQ(this->counts(*this->open())[RowState::Free], 3u) << "the stopped claim committed";
}

TEST(PostgresLedger, AConnectionLostBetweenTransactionsIsOpenedAgain) {
    // A database of its own: the connections it ends are this test's alone.
    const test::TestPostgres server(test::TestPostgres::Scope::Database);
    if (!server.available()) {
        GTEST_SKIP() << server.skipped();
    }
    std::string error;
    auto ledger = Ledger::open(std::make_unique<PostgresDatabase>(server.uri()), error);
    ASSERT_TRUE(ledger) << error;
    // What a server's restart does to the connections it had.
    PostgresDatabase(server.uri())
        .run("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
             "current_database() AND pid <> pg_backend_pid() AND application_name = 'krn570ctl'");
    std::map<RowState, std::size_t> counts;
    EXPECT_TRUE(ledger->counts(counts, error)) << error;
    std::optional<LedgerEntry> claimed;
    EXPECT_TRUE(ledger->claim({"h", 1, "", ""}, claimed, error)) << error;
}

// A server that takes the connection and then says nothing (frozen, or a cable pulled behind
// it): the connection is made without blocking, and a stop ends the wait for it within a grace.
TEST(PostgresLedger, AStopEndsTheWaitForAServerThatDoesNotAnswerAConnection) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 4), 0); // the kernel takes the connection; nobody answers it
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string uri =
        "postgresql://krn@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/ledger";
    std::atomic<int> asked = 0;
    try {
        PostgresDatabase database(uri, [&] { return ++asked > 0; });
        ADD_FAILURE() << "connected to a server that never answered";
    } catch (const SqlError& error) {
        EXPECT_THAT(error.what(), HasSubstr("stopped while connecting"));
    }
    EXPECT_GT(asked.load(), 0) << "the connection's wait never asked for the stop";
    ::close(listener);
}

// A process that took the SQLite ledger's write lock and froze (SIGSTOP) holds up a station for
// as long as it stays so, not a fixed time-out: the station says who holds the lock, and the
// stop ends its wait.
TEST(SqliteLedger, AWaitForAFrozenLockHolderSaysWhoAndEndsOnTheStop) {
    const test::TemporaryDirectory dir;
    const auto path = dir / "ledger.sqlite";
    std::string error;
    auto ledger = Ledger::open(std::make_unique<SqliteDatabase>(path), error);
    ASSERT_TRUE(ledger) << error;
    int locked[2];
    ASSERT_EQ(::pipe(locked), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        SqliteDatabase database(path);
        database.begin();
        (void)!::write(locked[1], "x", 1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(locked[0], &byte, 1), 1);
    std::string told;
    std::atomic<bool> stop = false;
    ledger->tellWaitsTo([&](const std::string& text) {
        told = text;
        stop = true;
    });
    ledger->stopWhen([&] { return stop.load(); });
    std::optional<LedgerEntry> claimed;
    EXPECT_FALSE(ledger->claim({"h", 1, "", ""}, claimed, error));
    EXPECT_THAT(told, HasSubstr("locked by PID " + std::to_string(holder)));
    EXPECT_THAT(told, HasSubstr("on this host; waiting for it"));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(locked[0]);
    ::close(locked[1]);
}

TEST(PostgresLedger, AConnectionStringIsNeverShownWithItsPassword) {
    for (const std::string uri :
         {"postgresql://bench:s3cret@host/db?nosuch=1", "postgresql://bench:s3cret@[::1/db",
          "postgresql://bench@host/db?password=s3cret"}) {
        std::string error;
        EXPECT_FALSE(LedgerLocation::open(uri, "", false, error)) << uri;
        EXPECT_FALSE(error.empty()) << uri;
        EXPECT_THAT(error, Not(HasSubstr("s3cret"))) << uri;
    }
    EXPECT_EQ(PostgresDatabase::shownName("postgresql://bench:s3cret@ledger.lan:5433/rows"),
              "postgresql://bench@ledger.lan:5433/rows");
}

// Stations that start together on a new file: one makes the journal mode and the tables, the
// others wait for it rather than fail.
TEST(SqliteLedger, StationsThatStartTogetherAllOpenIt) {
    constexpr int kRounds = 10;
    constexpr int kStations = 4;
    for (int round = 0; round < kRounds; ++round) {
        const test::TemporaryDirectory dir;
        std::vector<std::string> errors(kStations);
        std::vector<std::thread> stations;
        for (int i = 0; i < kStations; ++i) {
            stations.emplace_back([&, i] {
                try {
                    (void)Ledger::open(std::make_unique<SqliteDatabase>(dir / "new.ledger"),
                                       errors[i]);
                } catch (const SqlError& e) {
                    errors[i] = e.what();
                }
            });
        }
        for (auto& station : stations) {
            station.join();
        }
        for (int i = 0; i < kStations; ++i) {
            EXPECT_EQ(errors[i], "") << "round " << round << ", station " << i;
        }
    }
}

// The operators of a machine share a ledger its owner made 0660: no open takes that away.
TEST(SqliteLedger, AnExistingFileKeepsTheRightsItsOwnerGaveIt) {
    const test::TemporaryDirectory dir;
    const auto path = dir / "pins.csv.ledger";
    {
        std::string error;
        ASSERT_TRUE(Ledger::open(std::make_unique<SqliteDatabase>(path), error)) << error;
    }
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    std::string error;
    ASSERT_TRUE(Ledger::open(std::make_unique<SqliteDatabase>(path), error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}

TYPED_TEST(LedgerCases, ALedgerLaidOutByANewerVersionIsRefused) {
    auto db = this->m_store.connect();
    std::string error;
    ASSERT_TRUE(Ledger::open(std::move(db), error)) << error;
    const std::string later = std::to_string(Ledger::kSchemaVersion + 1);
    this->m_store.connect()->run("UPDATE ledger_meta SET value = $1 WHERE name = 'schema'",
                                 {later});
    EXPECT_FALSE(Ledger::open(this->m_store.connect(), error));
    EXPECT_THAT(error, HasSubstr("its tables are of layout " + later + "; this krn570ctl knows " +
                                 std::to_string(Ledger::kSchemaVersion)));
}

// Made for its owner alone, or with the group where the folder asks for it, whatever the umask
// (one that takes the group's write would lock the other operators out).
TEST(SqliteLedger, TheFileIsMadeForItsOwnerAloneOrWithTheGroup) {
    const test::TemporaryDirectory dir;
    const std::pair<FileSharing, mode_t> cases[] = {{FileSharing::Private, 0600},
                                                    {FileSharing::WithGroup, 0660}};
    for (const auto& [sharing, mode] : cases) {
        const auto path = dir / ("ledger-" + std::to_string(mode));
        for (const mode_t mask : {0000, 0022, 0077}) {
            std::filesystem::remove(path);
            const mode_t before = umask(mask);
            std::string error;
            const auto ledger =
                Ledger::open(std::make_unique<SqliteDatabase>(path, sharing), error);
            umask(before);
            ASSERT_TRUE(ledger) << error;
            struct stat info {};
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, mode) << "umask " << mask;
        }
    }
}

} // namespace
} // namespace krn::cli
