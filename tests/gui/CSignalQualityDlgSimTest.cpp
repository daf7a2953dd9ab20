/*
 * Runs the signal quality dialog over a real serial connection to an emulator process, using the
 * program's own time-outs. The fixture starts the emulator with the given arguments, opens the
 * session on its port, then builds and shows the dialog with its poll timer sped up to one
 * millisecond and a counter on its ticks. One test reads the level the emulator reports; the other
 * checks that OK closes at once while a silent device holds a poll.
 */
#include "SimProcess.h"
#include "device/DeviceSession.h"
#include "serial/SpeedTable.h"
#include "ui/CSignalQualityDlg.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace krn::gui {
namespace {

// The dialog over a real serial port to the emulated device, with the program's own time-outs.
class SignalQualityOverSimTest : public testing::Test {
protected:
    void open(const std::vector<std::string>& simArgs) {
        m_sim = std::make_unique<test::SimProcess>(simArgs);
        std::optional<OpenFailure> failure;
        // The open's callback runs when the open ends, and the test waits for it before asking
        // whether the session is connected; on failure its reason is printed.
        ASSERT_TRUE(m_session.startOpen(m_sim->portPath(), kDefaultSpeedIndex,
                                        [&](const OpenFailure& f) { failure = f; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }));
        ASSERT_TRUE(m_session.connected()) << failure->reason;
        m_dlg = std::make_unique<CSignalQualityDlg>(m_session);
        // The timer named "111" drives the polls; at a one-millisecond interval they run back to
        // back, and m_ticks shows that at least one poll has begun.
        auto* timer = m_dlg->findChild<QTimer*>(QStringLiteral("111"));
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, m_dlg.get(), [this] { ++m_ticks; });
        m_dlg->show();
    }

    [[nodiscard]] QString digit() const {
        return m_dlg->findChild<QLabel*>(QStringLiteral("1039"))->text();
    }

    std::unique_ptr<test::SimProcess> m_sim;
    DeviceSession m_session;
    std::unique_ptr<CSignalQualityDlg> m_dlg;
    int m_ticks = 0;
};

TEST_F(SignalQualityOverSimTest, ShowsTheDevicesLevel) {
    open({"--signal", "3"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return digit() == "3"; }));
    m_dlg->accept();
}

TEST_F(SignalQualityOverSimTest, OkClosesAtOnceWhileASilentDeviceKeepsThePollWaiting) {
    open({"--fault", "silent"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_ticks > 0; }));
    QElapsedTimer closing;
    closing.start();
    QTest::mouseClick(m_dlg->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    EXPECT_FALSE(m_dlg->isVisible());
    // Not a speed check: without the cancel the poll would hold the worker for its 2 x 30 s.
    m_session.worker().waitIdle();
    // The whole close, the wait for the worker included, must take less than half of one signal
    // read's time-out, which only a cancelled poll can do.
    EXPECT_LT(closing.elapsed(), ProtocolTimings{}.signalRead.count() / 2);
    // The dialog keeps the zero it started with: the cancelled poll brings no reading.
    EXPECT_EQ(digit(), "0");
}

} // namespace
} // namespace krn::gui
