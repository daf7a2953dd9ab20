/*
 * Checks how the serial port scan finds ttys on a Linux-style machine built in a temporary
 * directory. FakeMachine writes the sysfs and /dev files the scan reads: device directories, their
 * driver links, tty entries with uevent and type files, USB attributes and by-id links.
 * SerialPortScanTest builds one fixed machine in SetUp, and each test runs a fresh scan over its
 * sys and dev roots. The last tests build their own machines or check the description text on its
 * own.
 */
#include "ports/SerialPortScan.h"

#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace krn {
namespace {

namespace fs = std::filesystem;

/// A sysfs and /dev laid out as the kernel and udev make them, in a temporary directory.
class FakeMachine {
public:
    // Both roots sit under the one temporary directory, so each FakeMachine is apart from the real
    // /sys and /dev and from every other instance.
    fs::path sys() const { return m_dir / "sys"; }
    fs::path dev() const { return m_dir / "dev"; }

    // Parent directories are made first, so a caller can name a deep sysfs path in a single call.
    void file(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        test::writeFileBytes(path, text);
    }
    void link(const fs::path& at, const fs::path& target) {
        fs::create_directories(at.parent_path());
        // The target is stored as given, so a relative target such as "../../ttyUSB0" resolves
        // from the link's own directory, as udev's by-id links do.
        fs::create_symlink(target, at);
    }
    /// A device directory and the driver it is bound to, as /sys/bus/<bus>/drivers/<name>.
    void device(const fs::path& dir, const std::string& bus, const std::string& driver) {
        // The driver link points at an existing directory under bus/<bus>/drivers, so its target
        // resolves the way the kernel's does.
        fs::create_directories(sys() / "bus" / bus / "drivers" / driver);
        link(dir / "driver", sys() / "bus" / bus / "drivers" / driver);
    }
    /// The tty `name` of the device at `deviceDir`, listed in /sys/class/tty and /dev.
    void tty(const fs::path& deviceDir, const std::string& name, const char* uartType = nullptr) {
        const fs::path ttyDir = deviceDir / "tty" / name;
        link(ttyDir / "device", deviceDir);
        // Every tty gets the same MAJOR and MINOR; only DEVNAME differs, and it names the /dev
        // entry.
        file(ttyDir / "uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + name + "\n");
        // Without a uartType no type file exists, as for the USB ttys; the test treats type "0" as
        // a line where no UART answered.
        if (uartType) {
            file(ttyDir / "type", std::string(uartType) + "\n");
        }
        link(sys() / "class" / "tty" / name, ttyDir);
        // The scan reports paths to this empty /dev entry, which the first test checks through
        // parent_path().
        file(dev() / name, "");
    }
    void usb(const fs::path& dir, std::string_view vendor, std::string_view product,
             std::string_view manufacturerText, std::string_view productText,
             std::string_view serial) {
        // Each attribute ends in a newline as sysfs values do; the tests expect it gone, for
        // example "0403" and not "0403\n".
        file(dir / "idVendor", std::string(vendor) + "\n");
        file(dir / "idProduct", std::string(product) + "\n");
        file(dir / "manufacturer", std::string(manufacturerText) + "\n");
        file(dir / "product", std::string(productText) + "\n");
        file(dir / "serial", std::string(serial) + "\n");
    }

private:
    test::TemporaryDirectory m_dir;
};

/// A PC with a USB serial adapter, a USB modem, a UART, two lines without a UART, a console.
class SerialPortScanTest : public testing::Test {
protected:
    void SetUp() override {
        // Both USB devices hang off this one hub; their interfaces are the 1-1:1.0 and 1-2:1.0
        // directories.
        const fs::path hub = m.sys() / "devices/pci0000:00/0000:00:14.0/usb1";
        m.usb(hub / "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
        m.device(hub / "1-1/1-1:1.0", "usb", "ftdi_sio");
        // The tty's device is the usb-serial child of the interface, so the driver the test
        // expects, ftdi_sio, is bound at both levels.
        m.device(hub / "1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
        m.tty(hub / "1-1/1-1:1.0/ttyUSB0", "ttyUSB0");

        m.usb(hub / "1-2", "1546", "01a8", "u-blox AG", "GSM modem", "");
        m.device(hub / "1-2/1-2:1.0", "usb", "cdc_acm");
        // The cdc_acm tty hangs straight off the interface, with no usb-serial level between.
        m.tty(hub / "1-2/1-2:1.0", "ttyACM0");

        // Newer kernels put the serial core's own controller and port devices under the UART.
        for (const char* line : {"0", "1", "2", "10"}) {
            const fs::path uart = m.sys() / "devices/pnp0/00:0" / line;
            m.device(uart, "pnp", "serial");
            // The tty's device is the serial-base port, so the driver must come from the pnp
            // device two levels up: the test expects "serial", not "port" or "ctrl".
            m.device(uart / "ctrl", "serial-base", "ctrl");
            m.device(uart / "ctrl/port", "serial-base", "port");
            m.tty(uart / "ctrl/port", std::string("ttyS") + line,
                  std::string_view(line) == "1" ? "0" : "4");
        }
        // ttyS31 has no driver link and type "0", so it is dropped as well.
        m.tty(m.sys() / "devices/platform/serial8250", "ttyS31", "0");

        // tty0 has a class entry but no device link, which keeps it out of the list.
        fs::create_directories(m.sys() / "devices/virtual/tty/tty0");
        m.link(m.sys() / "class/tty/tty0", m.sys() / "devices/virtual/tty/tty0");

        m.link(m.dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
               "../../ttyUSB0");
        m.link(m.dev() / "serial/by-id/usb-u-blox_AG_GSM_modem-if00", "../../ttyACM0");
        // This link points at ttyUSB7, which no tty provides, so it matches no port.
        m.link(m.dev() / "serial/by-id/usb-gone-if00-port0", "../../ttyUSB7");
    }

    FakeMachine m;
};

// The expected order sorts by name prefix, then by number: ttyS2 comes before ttyS10 although
// "ttyS10" < "ttyS2" as text.
TEST_F(SerialPortScanTest, ListsThePortsWithTheirDeviceInNaturalOrder) {
    const auto ports = SerialPortScan(m.sys(), m.dev()).ports();
    std::vector<std::string> names;
    for (const auto& port : ports) {
        names.push_back(port.path.filename().string());
        EXPECT_EQ(port.path.parent_path(), m.dev());
    }
    // No tty0 (no device), no ttyS1 or ttyS31 (no UART answered there).
    EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}));
}

// The indexes rely on the order the first test checks: 0 is ttyACM0, 1 is ttyS0, 4 is ttyUSB0.
TEST_F(SerialPortScanTest, DescribesUsbAdaptersAndUarts) {
    const auto ports = SerialPortScan(m.sys(), m.dev()).ports();
    ASSERT_EQ(ports.size(), 5U);

    const SerialPortInfo& adapter = ports[4];
    EXPECT_EQ(adapter.driver, "ftdi_sio");
    EXPECT_EQ(adapter.usbVendorId, "0403");
    EXPECT_EQ(adapter.usbProductId, "6001");
    EXPECT_EQ(adapter.manufacturer, "FTDI");
    EXPECT_EQ(adapter.product, "FT232R USB UART");
    EXPECT_EQ(adapter.serialNumber, "A50285BI");
    EXPECT_EQ(adapter.description(), "FTDI FT232R USB UART");
    // byId holds the link's own path under dev/serial/by-id, not the tty it resolves to.
    EXPECT_EQ(adapter.byId, std::vector<fs::path>{m.dev() / "serial/by-id" /
                                                  "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"});

    const SerialPortInfo& modem = ports[0];
    EXPECT_EQ(modem.driver, "cdc_acm");
    EXPECT_EQ(modem.usbVendorId + ":" + modem.usbProductId, "1546:01a8");
    EXPECT_EQ(modem.description(), "u-blox AG GSM modem");
    EXPECT_EQ(modem.byId.size(), 1U);

    const SerialPortInfo& uart = ports[1];
    EXPECT_EQ(uart.driver, "serial"); // the UART's own driver, not the serial core's "port"
    EXPECT_EQ(uart.usbVendorId, "");
    EXPECT_EQ(uart.description(), "");
    EXPECT_TRUE(uart.byId.empty());
}

// A machine with no sys or dev directories at all yields an empty list; a UART added later, with
// no serial/by-id directory, is still listed.
TEST(SerialPortScan, AMachineWithoutSysfsOrByIdLinksHasNoPortsOrNoNames) {
    FakeMachine bare;
    EXPECT_TRUE(SerialPortScan(bare.sys(), bare.dev()).ports().empty());

    bare.device(bare.sys() / "devices/pnp0/00:01", "pnp", "serial");
    bare.tty(bare.sys() / "devices/pnp0/00:01", "ttyS0", "4");
    const auto ports = SerialPortScan(bare.sys(), bare.dev()).ports();
    ASSERT_EQ(ports.size(), 1U);
    EXPECT_TRUE(ports[0].byId.empty());
    EXPECT_EQ(ports[0].driver, "serial");
}

// The description names the maker once: "manufacturer product", just the product when it already
// begins with the maker, or whichever of the two is not empty.
TEST(SerialPortInfo, DescriptionNamesTheMakerOnce) {
    struct Case {
        const char* manufacturer;
        const char* product;
        const char* description;
    };
    for (const Case& c : {Case{"FTDI", "FT232R USB UART", "FTDI FT232R USB UART"},
                          Case{"Silicon Labs", "Silicon Labs CP210x UART Bridge",
                               "Silicon Labs CP210x UART Bridge"},
                          Case{"Silicon Labs", "", "Silicon Labs"}, Case{"", "CP2102", "CP2102"},
                          Case{"", "", ""}}) {
        SerialPortInfo port;
        port.manufacturer = c.manufacturer;
        port.product = c.product;
        // The streamed pair names the failing case in the test output.
        EXPECT_EQ(port.description(), c.description) << c.manufacturer << "|" << c.product;
    }
}

} // namespace
} // namespace krn
