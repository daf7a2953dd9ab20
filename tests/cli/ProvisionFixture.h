#pragma once

// What the end-to-end tests of `krn570ctl provision` share: emulated devices whose images are
// read back, a base file and a values file, and the program run as a user runs it.

#include "RunProcess.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "protocol/ConfigImage.h"
#include "provision/records/CsvReader.h"
#include "settings/SettingsFile.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krn::test {

inline const std::string kCtl = KRN_BUILD_DIR "/src/cli/krn570ctl";

inline ProcessResult ctl(const std::vector<std::string>& arguments) {
    return runProcess(kCtl, arguments);
}

// A log's lines under its header, as columns by name.
inline std::vector<std::map<std::string, std::string>> logLines(const std::filesystem::path& path) {
    std::string error;
    const auto records = cli::CsvReader::parse(readFileBytes(path), error);
    EXPECT_TRUE(records) << error;
    std::vector<std::map<std::string, std::string>> lines;
    for (std::size_t r = 1; records && r < records->size(); ++r) {
        auto& line = lines.emplace_back();
        for (std::size_t c = 0; c < (*records)[0].fields.size(); ++c) {
            line[(*records)[0].fields[c]] = (*records)[r].fields.at(c);
        }
    }
    return lines;
}

class Provision : public ::testing::Test {
protected:
    Provision() {
        // No machine's folder (as from the source tree): the user's own ledger, in the data
        // folder. Each test has its own, and none touches the real machine's or user's.
        ::setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
        ::setenv("KRN570_MACHINE_FOLDER", m_machine.c_str(), 1);
        ::unsetenv("KRN570_LEDGER");
        SettingsRecord record = SettingsRecord::newDocument();
        record.fields.text(Field::FtpServer) = "ftp.example.com";
        record.fields.text(Field::SimPin) = "0000";
        EXPECT_TRUE(SaveSettingsFile(m_base, record).ok());
        writeFileBytes(m_pins, "SimPin,FtpUserName\n1111,term-a\n2222,\"term, b\"\n3333,term-c\n"
                               "4444,term-d\n5555,term-e\n");
    }

    // An emulated device that keeps its image in a file of its own; a fault as given.
    SimProcess& device(const std::string& name, std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.end(), {"--image", (m_dir / (name + ".img")).string()});
        return *m_sims.emplace_back(std::make_unique<SimProcess>(arguments));
    }

    // The settings the device named keeps, as its image file holds them.
    ConfigFields kept(const std::string& name) {
        const std::string bytes = readFileBytes(m_dir / (name + ".img"));
        image::Image image{};
        EXPECT_EQ(bytes.size(), image.size()) << name;
        std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
        EXPECT_TRUE(image::checksumMatches(image)) << name;
        return image::decode(image);
    }

    std::vector<std::string> provision(const std::vector<std::string>& ports,
                                       std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"provision",     m_base.string(), "--values",
                                           m_pins.string(), "--log",         m_log.string()};
        for (const std::string& port : ports) {
            arguments.insert(arguments.end(), {"--port", port});
        }
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    TemporaryDirectory m_dir;
    std::filesystem::path m_machine = m_dir / "machine"; // made by a test that wants it
    std::filesystem::path m_base = m_dir / "base.krn";
    std::filesystem::path m_pins = m_dir / "pins.csv";
    std::filesystem::path m_log = m_dir / "log.csv";
    std::filesystem::path m_ledger = m_dir / "data" / "krn570config" / "ledger.sqlite";
    std::vector<std::unique_ptr<SimProcess>> m_sims;
};

} // namespace krn::test
