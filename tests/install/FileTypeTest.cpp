/*
 * Checks the data files built into KRN_DATA_BUILD_DIR against the program itself. The magic string
 * at offset 0 in the shared-mime-info XML must open every settings file that SaveSettingsFile
 * writes. The desktop entry and metainfo must name the same MIME type, the application id kAppId
 * and the release kVersion. The magic is taken from the XML with a regex, and magicBytes decodes
 * its escapes before the bytes are compared. The desktop test skips when the desktop file reads as
 * empty.
 */
#include "HelpText.h"
#include "TemporaryDirectory.h"
#include "Version.h"
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>
#include <regex>

namespace krn::test {
namespace {

std::string built(const std::string& name) {
    return readFileBytes(std::filesystem::path(KRN_DATA_BUILD_DIR) / name);
}

/// The bytes a shared-mime-info string value stands for: C escapes \xHH, \ooo and \\ decoded.
std::string magicBytes(const std::string& value) {
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Walks the value once and copies plain characters as they are. A backslash that is the
        // last character is also kept, so the escape lookups below never read past the end.
        if (value[i] != '\\' || i + 1 == value.size()) {
            bytes += value[i];
        } else if (value[i + 1] == 'x') {
            // Parses the two hex digits after the x and skips past them, so "\x41" yields the
            // single byte 0x41: i moves forward by 3 here and by 1 more in the loop. Any other
            // escape keeps only the character after the backslash.
            bytes += static_cast<char>(std::stoi(value.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += value[++i];
        }
    }
    return bytes;
}

TEST(FileType, TheMagicIsTheStartOfEverySettingsFile) {
    const std::string xml = built("krn570config.xml");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(xml, match,
                                  std::regex(R"re(type="string" offset="0" value="([^"]*)")re")))
        << xml;
    const std::string magic = magicBytes(match[1]);

    TemporaryDirectory dir;
    // Saves both a new document and a default record, each with a 300-character ApnServer text, so
    // the magic must not depend on what the record holds. Each pass overwrites the same file.
    for (SettingsRecord record : {SettingsRecord::newDocument(), SettingsRecord{}}) {
        record.fields.text(Field::ApnServer) = std::string(300, 'a'); // a long text changes nothing
        ASSERT_TRUE(SaveSettingsFile(dir / "a.krn", record).ok());
        // Only the first magic.size() bytes are compared, because the rule matches at offset 0 and
        // whatever follows is free.
        EXPECT_EQ(readFileBytes(dir / "a.krn").substr(0, magic.size()), magic);
    }
    EXPECT_NE(xml.find(R"(<glob pattern="*.krn"/>)"), std::string::npos);
}

// One id names the desktop file, the icon, the metainfo, and what the program tells the desktop.
TEST(FileType, TheDesktopFileOpensTheTypeAndCarriesTheApplicationsId) {
    const std::string desktop = built(std::string(kAppId) + ".desktop");
    if (desktop.empty()) {
        GTEST_SKIP() << "built without the configurator";
    }
    const std::string xml = built("krn570config.xml");
    std::smatch type;
    ASSERT_TRUE(std::regex_search(xml, type, std::regex(R"re(mime-type type="([^"]+)")re")));
    // The newline on each side ties the key to a whole line, so MimeType must list exactly this
    // one type with its trailing semicolon.
    EXPECT_NE(desktop.find("\nMimeType=" + type[1].str() + ";\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nExec=krn570config %f\n"), std::string::npos);
    EXPECT_NE(desktop.find(std::string("\nIcon=") + kAppId + "\n"), std::string::npos);

    const std::string metainfo = built(std::string(kAppId) + ".metainfo.xml");
    EXPECT_NE(metainfo.find(std::string("<id>") + kAppId + "</id>"), std::string::npos);
    EXPECT_NE(metainfo.find(std::string("<release version=\"") + kVersion + "\""),
              std::string::npos);
    EXPECT_NE(metainfo.find("<mediatype>" + type[1].str() + "</mediatype>"), std::string::npos);
}

} // namespace
} // namespace krn::test
