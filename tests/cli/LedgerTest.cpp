#include "provision/ledger/Ledger.h"

#include "TemporaryDirectory.h"
#include "TestPostgres.h"
#include "provision/ledger/PostgresDatabase.h"
#include "provision/ledger/SqliteDatabase.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>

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
    void SetUp() override {
        if (!m_store.available() && !m_store.skipped().empty()) {
            GTEST_SKIP() << m_store.skipped();
        }
        ASSERT_TRUE(m_store.available());
    }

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
        std::size_t added = 0;
        if (ledger.import(rows(csv, key), m_who, added, error)) {
            EXPECT_EQ(added, expectAdded) << csv;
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
        {"other columns", "SimPin\n1111\n", "its columns (SimPin; key SimPin) are not those of"},
    };
    for (const Case& c : refused) {
        const std::string error = this->import(*ledger, c.csv);
        EXPECT_THAT(error, HasSubstr(c.error)) << c.name;
        EXPECT_THAT(error, Not(HasSubstr("2222"))) << c.name << ": the key is a PIN";
    }
    std::string error;
    std::size_t added = 0;
    EXPECT_FALSE(
        ledger->import(this->rows(this->m_pins, Field::FtpUserName), this->m_who, added, error))
        << "another key column";
    EXPECT_EQ(this->counts(*ledger)[RowState::Free], 4u) << "a refused file adds nothing";

    const auto first = this->claim(*ledger);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key, "1111");
    EXPECT_EQ(first->number, 1);
    EXPECT_EQ(first->values, (std::vector<std::string>{"1111", "term-a"}));
    EXPECT_EQ(first->source, "pins.csv: line 2");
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
        EXPECT_TRUE(ledger->finish(*row, c.end, "image write: failed", error)) << error;
        EXPECT_FALSE(ledger->finish(*row, RowState::Done, "", error)) << "ended once only";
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
    const std::map<RowState, std::size_t> expected{
        {RowState::Free, 0}, {RowState::Claimed, 2}, {RowState::Done, 1}, {RowState::Spent, 1}};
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
    ASSERT_TRUE(ledger->finish(*done, RowState::Done, "", error)) << error;
    ASSERT_TRUE(ledger->finish(*spent, RowState::Spent, "", error)) << error;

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
        EXPECT_EQ(ledger->release(c.key, "SIM broken, device scrapped", op, error), c.error.empty())
            << c.key;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.key;
    }
    EXPECT_FALSE(ledger->finish(*claimed, RowState::Done, "", error))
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

TYPED_TEST(LedgerCases, ALedgerLaidOutByANewerVersionIsRefused) {
    auto db = this->m_store.connect();
    std::string error;
    ASSERT_TRUE(Ledger::open(std::move(db), error)) << error;
    this->m_store.connect()->run("UPDATE ledger_meta SET value = '2' WHERE name = 'schema'");
    EXPECT_FALSE(Ledger::open(this->m_store.connect(), error));
    EXPECT_THAT(error, HasSubstr("its tables are of layout 2; this krn570ctl knows 1"));
}

TEST(SqliteLedger, TheFileIsMadeForItsOwnerAlone) {
    const test::TemporaryDirectory dir;
    const auto path = dir / "pins.csv.ledger";
    const mode_t before = umask(0);
    std::string error;
    const auto ledger = Ledger::open(std::make_unique<SqliteDatabase>(path), error);
    umask(before);
    ASSERT_TRUE(ledger) << error;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
} // namespace krn::cli
