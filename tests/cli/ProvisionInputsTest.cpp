#include "TemporaryDirectory.h"
#include "ports/PortPaths.h"
#include "provision/ledger/KeyedRows.h"
#include "provision/records/AuditLog.h"
#include "provision/records/CsvReader.h"
#include "provision/records/ProvisionRecord.h"
#include "provision/records/ValuesFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <latch>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace krn::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using Fields = std::vector<std::string>;

std::vector<Fields> fieldsOf(const std::vector<CsvRecord>& records) {
    std::vector<Fields> fields;
    for (const CsvRecord& record : records) {
        fields.push_back(record.fields);
    }
    return fields;
}

TEST(CsvReader, ReadsWhatSpreadsheetsWrite) {
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<Fields> records;
    };
    const Case cases[] = {
        {"plain, LF, no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"CRLF and empty fields", "a,b,c\r\n,,\r\n", {{"a", "b", "c"}, {"", "", ""}}},
        {"quoted comma, quote and line ends",
         "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n\"two\r\nlines\",z\n",
         {{"a", "b"}, {"x,y", "say \"hi\""}, {"two\r\nlines", "z"}}},
        {"byte order mark and blank lines",
         "\xEF\xBB\xBF"
         "a\n\n1\r\n\r\n2\n",
         {{"a"}, {"1"}, {"2"}}},
        {"a quoted empty field is a value, not a blank line", "a\n\"\"\n", {{"a"}, {""}}},
        {"blanks are kept", " a , b \n", {{" a ", " b "}}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto records = CsvReader::parse(c.text, error);
        ASSERT_TRUE(records) << c.name << ": " << error;
        EXPECT_EQ(fieldsOf(*records), c.records) << c.name;
    }
}

TEST(CsvReader, CountsLinesInsideQuotesAndNamesTheLineOfAFault) {
    std::string error;
    const auto records = CsvReader::parse("a,b\n\"1\n2\",3\n4,5\n", error);
    ASSERT_TRUE(records) << error;
    EXPECT_EQ((*records)[2].line, 4u);

    struct Case {
        std::string_view text;
        std::string error;
    };
    const Case cases[] = {
        {"a\n1\"2\n", "line 2: a quote inside an unquoted field"},
        {"a\n\"12\"3\n", "line 2: text after a closing quote"},
        {"a\nx\n\"1\n2\n", "line 3: a quoted field is never closed"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CsvReader::parse(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

class ValuesFileTest : public ::testing::Test {
protected:
    std::optional<ValuesFile> read(const std::string& text) {
        const auto path = m_dir / "pins.csv";
        test::writeFileBytes(path, text);
        m_error.clear();
        return ValuesFile::read(path, m_error);
    }

    test::TemporaryDirectory m_dir;
    std::string m_error;
};

TEST_F(ValuesFileTest, EachRowGoesOverTheBaseSettings) {
    const auto values = read("SimPin,FiscalMemoryType\n1234,2\n\"0042\",-1\n");
    ASSERT_TRUE(values) << m_error;
    EXPECT_EQ(values->rowCount(), 2u);
    EXPECT_EQ(values->lineOf(1), 3u);
    ConfigFields base = ConfigFields::defaults();
    base.text(Field::SimPin) = "0000";
    const ConfigFields second = values->apply(1, base);
    EXPECT_EQ(second.text(Field::SimPin), "0042");
    EXPECT_EQ(second.FiscalMemoryType, -1);
    EXPECT_EQ(second.text(Field::FtpServer), base.text(Field::FtpServer));
}

TEST_F(ValuesFileTest, RefusesAnyRowTheDeviceCannotKeepAndSaysWhere) {
    struct Case {
        std::string text;
        std::string error; // after "<path>: "
    };
    const Case cases[] = {
        {"SimPin,FtpUserName\n1,a\n2," + std::string(64, 'x') + "\n",
         "line 3: FtpUserName is 64 bytes long; the device keeps only the first 63."},
        {"SimPin\n12\xE9"
         "4\n",
         "line 2: SimPin holds bytes above 127"},
        {"SimPin\n\"12\n34\"\n", "line 2: SimPin holds control characters"},
        {"SimPin,FtpUserName\n1,a\n2\n", "line 3: 1 values where the header names 2 fields"},
        {"FiscalMemoryType\n1\nTQ7300\n", "line 3: FiscalMemoryType takes a whole number"},
        {"SimPin,Pin\n1,2\n", "line 1: 'Pin' is no field name"},
        {"SimPin,SimPin\n1,2\n", "line 1: SimPin is named twice"},
        {"SimPin\n", "holds no row of values under its header"},
        {"", "holds no header of field names"},
        {"SimPin\n\"1\n", "line 2: a quoted field is never closed"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(read(c.text)) << c.text;
        EXPECT_THAT(m_error, HasSubstr((m_dir / "pins.csv").string() + ": " + c.error)) << c.text;
    }
    m_error.clear();
    EXPECT_FALSE(ValuesFile::read(m_dir / "missing.csv", m_error));
    EXPECT_THAT(m_error, HasSubstr("missing.csv: cannot be read (No such file or directory)"));
}

TEST_F(ValuesFileTest, RowsAreKnownByAKeyThatNoTwoRowsShare) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<Field> key;
        std::string error; // empty: accepted
        std::vector<Field> shared = {};
    };
    const Case cases[] = {
        {"the first column by default", "SimPin,FtpUserName\n1111,a\n2222,b\n", {}, ""},
        {"another column, the one that repeats shared",
         "SimPin,FtpUserName\n1111,a\n1111,b\n",
         Field::FtpUserName,
         "",
         {Field::SimPin}},
        {"a repeated key names both lines and not the value",
         "SimPin,FtpUserName\n1111,a\n2222,b\n1111,c\n",
         {},
         "lines 2 and 4 hold the same SimPin; each row needs a key of its own"},
        {"a key that a spreadsheet took for a number",
         "SimPin,FtpUserName\n01111,a\n1111,b\n",
         {},
         "lines 2 and 3 hold the same SimPin but for leading zeros"},
        {"a key with a space around it",
         "SimPin,FtpUserName\n1111,a\n2222 ,b\n",
         {},
         "line 3: the key SimPin begins or ends with a space"},
        {"a per-device value under two keys, a space apart",
         "SimPin,FtpUserName\n1111,term-a\n2222,term-a \n",
         {},
         "lines 2 and 3 hold the same FtpUserName, a value for one device"},
        {"a per-device value that repeats in another column",
         "SimPin,FtpUserName\n1111,a\n1111,b\n", Field::FtpUserName,
         "lines 2 and 3 hold the same SimPin"},
        {"an empty key", "SimPin,FtpUserName\n1111,a\n2222,\n", Field::FtpUserName,
         "line 3: the key FtpUserName is empty"},
        {"a key that is no column", "SimPin\n1111\n", Field::FtpPassword,
         "--key FtpPassword is no column of the file"},
        {"the key shared",
         "SimPin\n1111\n",
         {},
         "--shared SimPin is the key column",
         {Field::SimPin}},
    };
    for (const Case& c : cases) {
        const auto values = read(c.text);
        ASSERT_TRUE(values) << m_error;
        std::string error;
        const auto rows = KeyedRows::of(*values, "pins.csv", c.key, error, c.shared);
        EXPECT_EQ(rows.has_value(), c.error.empty()) << c.name << ": " << error;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.name;
        EXPECT_THAT(error, ::testing::Not(HasSubstr("1111"))) << c.name;
        if (rows && !c.key) {
            EXPECT_EQ(rows->keyField(), "SimPin");
            EXPECT_EQ(rows->rows()[1].key, "2222");
            EXPECT_EQ(rows->rows()[1].line, 3u);
        }
    }
}

// Spreadsheets where the comma is the decimal mark save CSV with semicolons.
TEST_F(ValuesFileTest, AHeaderOfSemicolonsWithoutACommaIsReadWithSemicolons) {
    const auto semicolons = read("SimPin;FtpUserName;FtpPassword\n1111;\"term;a\";x,y\n");
    ASSERT_TRUE(semicolons) << m_error;
    EXPECT_EQ(semicolons->row(0), (std::vector<std::string>{"1111", "term;a", "x,y"}));
    EXPECT_THAT(semicolons->readingNote("pins.csv"), HasSubstr("pins.csv: read with ';'"));

    const auto commas = read("SimPin,FtpUserName\n1;1,a\n");
    ASSERT_TRUE(commas) << m_error;
    EXPECT_EQ(commas->row(0), (std::vector<std::string>{"1;1", "a"}));
    EXPECT_EQ(commas->readingNote("pins.csv"), "");
}

TEST_F(ValuesFileTest, WarnsWhereAnEmptyCellBlanksABaseValue) {
    const auto values = read("SimPin,FtpUserName,ApnServer\n,a,\n1,,\n,c,\n");
    ASSERT_TRUE(values) << m_error;
    ConfigFields base = ConfigFields::defaults();
    base.text(Field::SimPin) = "8642";
    base.text(Field::FtpUserName) = "";
    base.text(Field::ApnServer) = "internet";
    EXPECT_EQ(values->blanking(base, "pins.csv"),
              (std::vector<std::string>{
                  "pins.csv: warning: an empty SimPin (lines 2, 4) blanks the value that the base "
                  "settings give it",
                  "pins.csv: warning: an empty ApnServer (lines 2, 3, 4) blanks the value that the "
                  "base settings give it"}));
    EXPECT_EQ(values->apply(0, base).text(Field::SimPin), "") << "the warning changes nothing";
}

ProvisionRecord failedRecord() {
    ProvisionRecord record;
    record.port = "/dev/ttyUSB0";
    record.byId = "/dev/serial/by-id/usb-FTDI_A,B-if00";
    record.session.deviceClock = "2005-03-06 09:15";
    record.session.step = "image write";
    record.session.failures = {"Error! Repeat the operation"};
    record.seconds = 1.5;
    record.row = 3;
    record.values = ConfigFields::defaults();
    record.values.text(Field::SimPin) = "1234";
    record.values.text(Field::FtpPassword) = "secret";
    record.values.text(Field::FtpUserName) = " a \"b\" ";
    return record;
}

TEST(ProvisionRecord, ALogLineReadsBackAsItsColumnsWithTheSecretsMasked) {
    const ProvisionRecord record = failedRecord();
    std::string error;
    const auto table =
        CsvReader::parse(ProvisionRecord::csvHeader() + record.csvLine(false), error);
    ASSERT_TRUE(table) << error;
    ASSERT_EQ(table->size(), 2u);
    const Fields& header = (*table)[0].fields;
    const Fields& line = (*table)[1].fields;
    ASSERT_EQ(line.size(), header.size());
    const auto column = [&](const std::string& name) {
        return line[static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                             header.begin())];
    };
    EXPECT_EQ(column("port"), "/dev/ttyUSB0");
    EXPECT_EQ(column("by_id"), record.byId);
    EXPECT_EQ(column("device_clock"), "2005-03-06 09:15");
    EXPECT_EQ(column("result"), "failed");
    EXPECT_EQ(column("step"), "image write");
    EXPECT_EQ(column("message"), "Error! Repeat the operation");
    EXPECT_EQ(column("seconds"), "1.500");
    EXPECT_EQ(column("row"), "3");
    EXPECT_EQ(column("SimPin"), "***4");
    EXPECT_EQ(column("FtpPassword"), "*****t");
    EXPECT_EQ(column("FtpUserName"), " a \"b\" ");
    EXPECT_EQ(column("FtpServer"), record.values.text(Field::FtpServer));

    const auto whole = CsvReader::parse(record.csvLine(true), error);
    ASSERT_TRUE(whole) << error;
    const auto simPin = std::ranges::find(header, "SimPin") - header.begin();
    EXPECT_EQ((*whole)[0].fields[static_cast<std::size_t>(simPin)], "1234");
}

TEST(ProvisionRecord, JsonHasTheLogsFieldsAndTimesCarryTheirOffset) {
    ProvisionRecord record = failedRecord();
    const auto json = record.toJson(false);
    EXPECT_EQ(json["port"], "/dev/ttyUSB0");
    EXPECT_EQ(json["result"], "failed");
    EXPECT_EQ(json["step"], "image write");
    EXPECT_EQ(json["message"], "Error! Repeat the operation");
    EXPECT_EQ(json["row"], 3);
    EXPECT_EQ(json["values"]["SimPin"], "***4");
    EXPECT_EQ(json["values"]["FiscalMemoryType"], record.values.FiscalMemoryType);
    EXPECT_EQ(record.toJson(true)["values"]["SimPin"], "1234");

    record.code = ExitCode::Success;
    EXPECT_TRUE(record.toJson(false)["step"].is_null());
    EXPECT_THAT(
        ProvisionRecord::isoTime(std::chrono::system_clock::now()),
        MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}"));
}

TEST(AuditLog, AppendsOnlyWithOneHeaderAndMendsALineACrashCutOff) {
    const test::TemporaryDirectory dir;
    const auto path = dir / "log.csv";
    std::string error;
    {
        auto log = AuditLog::open(path, "h\n", error);
        ASSERT_TRUE(log) << error;
        ASSERT_TRUE(log->append("one\n", error)) << error;
    }
    {
        auto log = AuditLog::open(path, "h\n", error);
        ASSERT_TRUE(log) << error;
        ASSERT_TRUE(log->append("two\n", error)) << error;
    }
    EXPECT_EQ(test::readFileBytes(path), "h\none\ntwo\n");

    test::writeFileBytes(path, "h\none\ntw");
    {
        auto log = AuditLog::open(path, "h\n", error);
        ASSERT_TRUE(log) << error;
        ASSERT_TRUE(log->append("three\n", error)) << error;
    }
    EXPECT_EQ(test::readFileBytes(path), "h\none\ntw\nthree\n");

    EXPECT_FALSE(AuditLog::open(dir / "no" / "log.csv", "h\n", error));
    EXPECT_THAT(error, HasSubstr("cannot be opened for appending (No such file or directory)"));
    auto full = AuditLog::open("/dev/full", "h\n", error);
    ASSERT_TRUE(full) << error;
    EXPECT_FALSE(full->append("lost\n", error));
    EXPECT_THAT(error, HasSubstr("/dev/full: cannot be written (No space left on device)"));
}

// Another process holds the log's lock for as long as it likes (a station that froze while
// writing): the wait for it ends on the stop, and the line is said to be unwritten.
TEST(AuditLog, AWaitForTheLockOfAnotherProcessEndsOnTheStop) {
    const test::TemporaryDirectory dir;
    const auto path = dir / "log.csv";
    std::string error;
    auto log = AuditLog::open(path, "h\n", error);
    ASSERT_TRUE(log) << error;
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::atomic<int> asked = 0;
    log->stopWhen([&] { return ++asked > 0; });
    EXPECT_FALSE(log->append("lost\n", error));
    EXPECT_THAT(error, HasSubstr("another process holds its lock and the run was stopped"));
    EXPECT_GT(asked.load(), 0);
    ::flock(other, LOCK_UN);
    EXPECT_TRUE(log->append("kept\n", error)) << error;
    ::close(other);
    EXPECT_EQ(test::readFileBytes(path), "h\nkept\n");
}

// Stations that start at once on a log that does not exist yet: each must see whether another
// has already written the header, not decide it from a size it read before the other wrote.
TEST(AuditLog, StationsThatStartTogetherOnANewLogWriteOneHeader) {
    constexpr int kStations = 4;
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const test::TemporaryDirectory dir;
        const auto path = dir / "log.csv";
        std::latch ready(kStations);
        std::vector<std::thread> stations;
        for (int i = 0; i < kStations; ++i) {
            stations.emplace_back([&] {
                ready.arrive_and_wait();
                std::string error;
                auto log = AuditLog::open(path, "h\n", error);
                ASSERT_TRUE(log) << error;
                EXPECT_TRUE(log->append("device\n", error)) << error;
            });
        }
        for (std::thread& station : stations) {
            station.join();
        }
        EXPECT_EQ(test::readFileBytes(path), "h\ndevice\ndevice\ndevice\ndevice\n");
    }
}

TEST(PortPaths, TheByIdNameIsTheLinkToTheSameDevice) {
    const test::TemporaryDirectory dir;
    const auto byId = dir / "by-id";
    std::filesystem::create_directory(byId);
    test::writeFileBytes(dir / "ttyUSB0", "");
    test::writeFileBytes(dir / "ttyUSB1", "");
    std::filesystem::create_symlink("../ttyUSB1", byId / "usb-B-if00");
    std::filesystem::create_symlink("../ttyUSB0", byId / "usb-A-if00");
    std::filesystem::create_symlink(dir / "ttyUSB0", dir / "link-to-0");
    EXPECT_EQ(byIdNameOf((dir / "ttyUSB0").string(), byId), (byId / "usb-A-if00").string());
    EXPECT_EQ(byIdNameOf((dir / "link-to-0").string(), byId), (byId / "usb-A-if00").string());
    EXPECT_EQ(byIdNameOf((byId / "usb-B-if00").string(), byId), (byId / "usb-B-if00").string());
    test::writeFileBytes(dir / "ttyS0", "");
    EXPECT_EQ(byIdNameOf((dir / "ttyS0").string(), byId), "");
    EXPECT_EQ(byIdNameOf((dir / "gone").string(), byId), "");
    EXPECT_EQ(byIdNameOf((dir / "ttyUSB0").string(), dir / "absent"), "");
}

} // namespace
} // namespace krn::cli
