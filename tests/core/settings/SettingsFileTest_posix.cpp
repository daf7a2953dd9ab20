/*
 * Checks the settings file format and the functions that read and write it: StoreSettings and
 * LoadSettings on in-memory streams, then SaveSettingsFile and OpenSettingsFile on real files in a
 * temporary directory. The byte-exact new document file is the reference from which the truncated,
 * foreign-magic and hostile-length cases are cut. Each failing load is also checked for what it
 * leaves in the record. The on-disk cases map file system conditions, including flock locks held
 * through a second descriptor, to FileOutcome statuses.
 */
#include "settings/SettingsFile.h"

#include "LargestAllocation.h"
#include "TemporaryDirectory.h"
#include "util/Messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace krn {
namespace {

using namespace std::string_literals;
using Status = FileOutcome::Status;
using test::readFileBytes;
using test::writeFileBytes;

/// The file of a new document, written out by hand.
const std::string kNewDocumentFile = "\x12KRN570 config file"s + "\x04vmlt"s + "\x08internet"s +
                                     "\x06"
                                     "agynzw"s +
                                     "\x1A+CGDCONT=1,\"IP\",\"internet\""s + "\0\0\0\0"s +
                                     "\x01I"s + "\0\0\0"s +
                                     "\x04"
                                     "9274"s +
                                     "\0\0\0\0"s;

/// Settings unlike the defaults, so that a field left alone shows.
ConfigFields sample() {
    // Every text gets a distinct value and the index one the new document lacks, so comparing
    // records shows which fields a load wrote and which it left alone.
    ConfigFields fields;
    for (std::size_t i = 0; i < fields.texts.size(); ++i) {
        fields.texts[i] = "old" + std::to_string(i);
    }
    fields.FiscalMemoryType = 3;
    return fields;
}

// Takes the record by value, so StoreSettings updates the copy's magic and not the caller's
// record.
std::string stored(SettingsRecord record) {
    std::ostringstream out;
    StoreSettings(out, record);
    return out.str();
}

LoadStatus load(const std::string& bytes, SettingsRecord& record) {
    std::istringstream in(bytes);
    return LoadSettings(in, record);
}

TEST(SettingsFile, NewDocumentIsTheKnownFile) {
    const std::string bytes = stored(SettingsRecord::newDocument());
    ASSERT_EQ(bytes.size(), 85u);
    EXPECT_EQ(bytes, kNewDocumentFile);
    // Starting from sample rather than the defaults proves the load wrote every field and the
    // magic, instead of leaving them as they were.
    SettingsRecord loaded{"", sample()};
    EXPECT_EQ(load(bytes, loaded), LoadStatus::Ok);
    EXPECT_EQ(loaded.fields, ConfigFields::defaults());
    EXPECT_EQ(loaded.FileMagic, kFileMagic);
}

TEST(SettingsFile, StoreAlwaysWritesTheMagic) {
    SettingsRecord record{"foreign", ConfigFields::defaults()};
    // Even with a foreign magic in the record, the written file starts with kFileMagic.
    EXPECT_EQ(stored(record), kNewDocumentFile);
    std::ostringstream out;
    // stored() worked on a copy, so the record itself is stored here to see StoreSettings set its
    // FileMagic.
    StoreSettings(out, record);
    EXPECT_EQ(record.FileMagic, kFileMagic);
}

TEST(SettingsFile, IndexIsFourBytesLeastSignificantFirst) {
    // The last four bytes of the 85-byte file hold the index, least significant byte first and in
    // two's complement: 0x01020304 is written 04 03 02 01, and INT32_MIN sets only the top bit of
    // the last byte. Each value must also load back unchanged.
    const std::pair<std::int32_t, std::string> cases[] = {{-1, "\xFF\xFF\xFF\xFF"s},
                                                          {7, "\x07\0\0\0"s},
                                                          {0x01020304, "\x04\x03\x02\x01"s},
                                                          {INT32_MIN, "\0\0\0\x80"s}};
    for (const auto& [index, tail] : cases) {
        SettingsRecord record = SettingsRecord::newDocument();
        record.fields.FiscalMemoryType = index;
        const std::string bytes = stored(record);
        EXPECT_EQ(bytes.substr(81), tail) << index;
        SettingsRecord loaded;
        EXPECT_EQ(load(bytes, loaded), LoadStatus::Ok);
        EXPECT_EQ(loaded.fields.FiscalMemoryType, index);
    }
}

TEST(SettingsFile, RoundTripsAnyBytesAndLengths) {
    SettingsRecord record{"", sample()};
    // The lengths sit on either side of the largest one-byte count (255) and just below the
    // largest two-byte count. A text with zero and high bytes and an empty one are added, and all
    // must come back byte for byte.
    record.fields.texts[0] = std::string(254, 'a');
    record.fields.texts[1] = std::string(255, 'b');
    record.fields.texts[2] = std::string(65534, 'c');
    record.fields.texts[3] = "\0\x01\xFF\x80 zero and high bytes"s;
    record.fields.texts[4].clear();
    SettingsRecord loaded;
    EXPECT_EQ(load(stored(record), loaded), LoadStatus::Ok);
    EXPECT_EQ(loaded.fields, record.fields);
}

TEST(SettingsFile, ReadsFilesWrittenWithOtherPrefixes) {
    // Short texts with 16-bit, 32-bit and wide prefixes, and bytes after the index.
    const std::string bytes = "\xFF\x12\x00KRN570 config file"s +
                              "\xFF\xFF\xFF\x04\x00\x00\x00vmlt"s +
                              "\xFF\xFE\xFF\x02\xE9\x00\xAC\x20"s + std::string(11, '\0') +
                              "\x07\0\0\0"s + "trailing bytes"s;
    SettingsRecord record;
    ASSERT_EQ(load(bytes, record), LoadStatus::Ok);
    EXPECT_EQ(record.fields.text(Field::ApnPassword), "vmlt");
    // The wide text holds two 16-bit units stored low byte first: the unit that fits in a byte
    // comes back as that byte, the other as '?'.
    EXPECT_EQ(record.fields.text(Field::ApnServer), "\xE9?");
    // The eleven zero bytes give one empty length to each remaining text.
    EXPECT_EQ(record.fields.text(Field::SimPin), "");
    // The bytes after the index are ignored.
    EXPECT_EQ(record.fields.FiscalMemoryType, 7);
}

TEST(SettingsFile, ForeignMagicStopsTheLoad) {
    // The magic must match exactly: a prefix, an extension, a change of case and an empty magic
    // are all refused.
    const std::string magics[] = {"hello", "KRN570 config filex", "krn570 config file",
                                  "KRN570 config fil", ""};
    // substr(19) drops the reference file's own magic, a length byte and its 18 characters, so
    // each case puts a foreign magic in front of an otherwise valid file.
    for (const auto& magic : magics) {
        // Whatever follows would be a valid rest of a file: it must not be read.
        std::istringstream in(static_cast<char>(magic.size()) + magic +
                              kNewDocumentFile.substr(19));
        SettingsRecord record{"", sample()};
        EXPECT_EQ(LoadSettings(in, record), LoadStatus::UnknownFileType) << magic;
        // The magic that was read is kept in the record even though it is refused, while the
        // fields stay as they were.
        EXPECT_EQ(record.FileMagic, magic);
        EXPECT_EQ(record.fields, sample());
        // The stream stops right after the magic and its length byte, which shows that nothing
        // after it was read.
        EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(1 + magic.size()));
    }
}

TEST(SettingsFile, EveryTruncationIsUnexpectedFormat) {
    // Both files are cut at every length short of the whole, from zero up, so each prefix, each
    // text and the index is cut in turn. Every cut must give UnexpectedFormat, never Ok or
    // UnknownFileType.
    const std::string files[] = {kNewDocumentFile, "\xFF\x12\x00KRN570 config file"s +
                                                       "\xFF\xFF\xFF\x04\x00\x00\x00vmlt"s +
                                                       "\xFF\xFE\xFF\x02\xE9\x00\xAC\x20"s +
                                                       std::string(11, '\0') + "\x07\0\0\0"s};
    for (const auto& file : files) {
        for (std::size_t length = 0; length < file.size(); ++length) {
            SettingsRecord record{"", sample()};
            EXPECT_EQ(load(file.substr(0, length), record), LoadStatus::UnexpectedFormat) << length;
        }
    }
}

TEST(SettingsFile, EachTextIsStoredBeforeTheNextIsRead) {
    // The new document's file, cut inside its fourth text (PdpContext).
    const std::string cut = kNewDocumentFile.substr(0, 40) + "\x1A+CGDCONT"s;
    SettingsRecord record{"", sample()};
    EXPECT_EQ(load(cut, record), LoadStatus::UnexpectedFormat);
    // Texts completed before the cut are already in the record: the third text holds the file's
    // value, while the fourth and the index keep the sample's.
    EXPECT_EQ(record.fields.text(Field::ApnUserId), "agynzw");
    EXPECT_EQ(record.fields.text(Field::PdpContext), sample().text(Field::PdpContext));
    EXPECT_EQ(record.fields.FiscalMemoryType, sample().FiscalMemoryType);
}

TEST(SettingsFile, HostileLengthsAreRefusedWithoutMemory) {
    // head is 67 bytes, the reference file up to the end of its PdpContext text (40 + 27). Each
    // prefix then stands where the next text's length belongs, and only the four bytes of "rest"
    // follow it.
    const std::string head = kNewDocumentFile.substr(0, 67);
    const std::string prefixes[] = {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s,
                                    "\xFF\xFE\xFF\xFF\xFF\xFF\x00\x00\x00\x40"s,
                                    "\xFF\xFE\xFF\xFF\xFE\xFF"s, "\xFF\xFD\xFF"s};
    for (const auto& prefix : prefixes) {
        SettingsRecord record;
        // A probe is made for each case so that it measures from zero. The 1024-byte bound allows
        // the small strings and the stream the test builds itself, so only a buffer sized from the
        // prefix could exceed it.
        const test::LargestAllocation probe;
        EXPECT_EQ(load(head + prefix + "rest", record), LoadStatus::UnexpectedFormat);
        EXPECT_LT(probe.bytes(), 1024u);
    }
}

// Each test gets its own temporary directory, and m_file is a path in it that does not exist yet.
class SettingsFileOnDisk : public testing::Test {
protected:
    test::TemporaryDirectory m_dir;
    std::filesystem::path m_file = m_dir / "a.krn";
};

TEST_F(SettingsFileOnDisk, SaveThenOpen) {
    SettingsRecord record{"foreign", sample()};
    ASSERT_TRUE(SaveSettingsFile(m_file, record).ok());
    EXPECT_EQ(record.FileMagic, kFileMagic);
    SettingsRecord opened = SettingsRecord::newDocument();
    EXPECT_TRUE(OpenSettingsFile(m_file, opened).ok());
    EXPECT_EQ(opened.fields, sample());
}

TEST_F(SettingsFileOnDisk, OpenOutcomesAndWhatTheyLeave) {
    // before holds the known magic and the sample fields, so a case that leaves the record alone
    // can be told apart from one that loads the reference file's defaults.
    const SettingsRecord before{std::string(kFileMagic), sample()};
    struct Case {
        std::string name;
        std::string content; // the file; "-" for no file at all
        Status status;
        SettingsRecord after;
    };
    // Truncated and hostile files leave a new document, although their loads stop part way.
    // LoadSettings instead keeps the texts read before the failure. A foreign file keeps the magic
    // it read and leaves the fields as they were.
    const Case cases[] = {
        {"good", kNewDocumentFile, Status::Ok, SettingsRecord::newDocument()},
        {"missing", "-", Status::NotFound, before},
        {"foreign", "\x05hello"s + kNewDocumentFile, Status::UnknownFileType,
         SettingsRecord{"hello", sample()}},
        {"truncated", kNewDocumentFile.substr(0, 70), Status::UnexpectedFormat,
         SettingsRecord::newDocument()},
        {"hostile", kNewDocumentFile.substr(0, 67) + "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s,
         Status::UnexpectedFormat, SettingsRecord::newDocument()},
        {"empty", "", Status::Ok, before},
    };
    for (const auto& c : cases) {
        const auto path = m_dir / (c.name + ".krn");
        if (c.content != "-") {
            writeFileBytes(path, c.content);
        }
        SettingsRecord record = before;
        EXPECT_EQ(OpenSettingsFile(path, record).status, c.status) << c.name;
        EXPECT_EQ(record.FileMagic, c.after.FileMagic) << c.name;
        EXPECT_EQ(record.fields, c.after.fields) << c.name;
    }
}

// An empty file has no magic of its own, so the magic already in the record decides. With
// kFileMagic the open is Ok, as the previous test shows. With anything else, an empty magic
// included, the result is UnknownFileType and the record is unchanged. A load from an empty
// stream, by contrast, is UnexpectedFormat.
TEST_F(SettingsFileOnDisk, EmptyFileIsJudgedByTheMagicAlreadyHeld) {
    writeFileBytes(m_file, "");
    for (const std::string magic : {"", "hello"}) {
        SettingsRecord record{magic, sample()};
        EXPECT_EQ(OpenSettingsFile(m_file, record).status, Status::UnknownFileType);
        EXPECT_EQ(record.FileMagic, magic);
        EXPECT_EQ(record.fields, sample());
    }
}

TEST_F(SettingsFileOnDisk, DirectoryIsRefused) {
    SettingsRecord record = SettingsRecord::newDocument();
    // Opening a directory is AccessDenied, while saving over one reports only the general
    // SaveFailed.
    EXPECT_EQ(OpenSettingsFile(m_dir.path(), record).status, Status::AccessDenied);
    EXPECT_EQ(SaveSettingsFile(m_dir.path(), record).status, Status::SaveFailed);
}

TEST_F(SettingsFileOnDisk, ALockedFileIsASharingViolation) {
    writeFileBytes(m_file, kNewDocumentFile);
    // A second open of the file: flock locks belong to the open file description, so this
    // descriptor's lock conflicts with locks taken through other opens, even in the same process.
    const int other = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);

    // A writer holds it: no read.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    SettingsRecord record{std::string(kFileMagic), sample()};
    EXPECT_EQ(OpenSettingsFile(m_file, record).status, Status::SharingViolation);
    EXPECT_EQ(record.fields, sample());

    // A reader holds it: reading is fine, replacing it is not.
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    EXPECT_TRUE(OpenSettingsFile(m_file, record).ok());
    // The successful open replaced the fields with the file's, so sample is put back to make the
    // save a real change.
    record.fields = sample();
    EXPECT_EQ(SaveSettingsFile(m_file, record).status, Status::SharingViolation);
    // The refused save left the file untouched.
    EXPECT_EQ(readFileBytes(m_file), kNewDocumentFile);
    ::close(other);
    // Closing the descriptor drops its lock, and then the save succeeds.
    EXPECT_TRUE(SaveSettingsFile(m_file, record).ok());
}

TEST_F(SettingsFileOnDisk, SaveIntoAMissingDirectory) {
    SettingsRecord record = SettingsRecord::newDocument();
    const FileOutcome outcome = SaveSettingsFile(m_dir / "no" / "a.krn", record);
    EXPECT_EQ(outcome.status, Status::NotFound);
    // The OS error number is kept beside the status.
    EXPECT_EQ(outcome.error, ENOENT);
}

TEST_F(SettingsFileOnDisk, UnreadableFileIsAccessDenied) {
    // Root bypasses file permissions, so mode 0 would not stop the read.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads everything";
    }
    writeFileBytes(m_file, kNewDocumentFile);
    ::chmod(m_file.c_str(), 0);
    SettingsRecord record;
    EXPECT_EQ(OpenSettingsFile(m_file, record).status, Status::AccessDenied);
}

TEST(FileOutcome, MessagesNameThePath) {
    // Only the file system statuses name the path. Format errors and general failures read the
    // same for any file, and Ok gives an empty message.
    const std::pair<Status, std::string> cases[] = {
        {Status::Ok, ""},
        {Status::NotFound, "/x/a.krn was not found."},
        {Status::AccessDenied, "Access to /x/a.krn was denied."},
        {Status::SharingViolation, "A sharing violation occurred while accessing /x/a.krn."},
        {Status::DiskFull, "Disk full while accessing /x/a.krn."},
        {Status::UnknownFileType, "Unknown file type!"},
        {Status::UnexpectedFormat, "Unexpected file format."},
        {Status::OpenFailed, "Failed to open document."},
        {Status::SaveFailed, "Failed to save document."},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ((FileOutcome{status, 0}.message("/x/a.krn")), text);
    }
}

} // namespace
} // namespace krn
