#include "ui/CSignalQualityDlg.h"

#include "BlockingFakePort.h"
#include "device/DeviceSession.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace krn::gui {
namespace {

const std::string kEcho(16, '\xC1');

class SignalQualityDlgTest : public testing::Test {
protected:
    /// Polls back to back instead of once a second; the period itself is checked once.
    static void pollFast(CSignalQualityDlg& dlg) {
        dlg.findChild<QTimer*>(QStringLiteral("111"))->setInterval(1);
    }

    static QString text(CSignalQualityDlg& dlg, const char* id) {
        return dlg.findChild<QLabel*>(QString::fromLatin1(id))->text();
    }
    static QProgressBar* bar(CSignalQualityDlg& dlg) {
        return dlg.findChild<QProgressBar*>(QStringLiteral("1036"));
    }
    static QPushButton* ok(CSignalQualityDlg& dlg) {
        return dlg.findChild<QPushButton*>(QStringLiteral("1"));
    }

    /// Runs `act` inside the dialog's loop whenever a poll is blocked on the silent line, until
    /// it reports that it is done.
    void whenPollIsWaiting(CSignalQualityDlg& dlg, std::function<bool()> act) {
        auto* check = new QTimer(&dlg);
        check->setInterval(1);
        QObject::connect(check, &QTimer::timeout, &dlg, [this, check, act] {
            if (m_port.waitingReads() > 0 && act()) {
                check->stop();
            }
        });
        check->start();
    }

    /// The poll was cancelled, not left to run into the fake's ten-second limit: the worker is
    /// free again at once.
    void expectPollEnded() {
        m_session.worker().waitIdle();
        EXPECT_EQ(m_port.waitingReads(), 0);
        EXPECT_EQ(m_port.stuckReads(), 0);
    }

    static test::BlockingFakePort& adoptFakePort(DeviceSession& session) {
        auto port = std::make_unique<test::BlockingFakePort>();
        test::BlockingFakePort& fake = *port;
        session.adopt(std::make_unique<DeviceLink>(std::move(port), "fake"));
        return fake;
    }

    DeviceSession m_session;
    test::BlockingFakePort& m_port = adoptFakePort(m_session);
};

TEST_F(SignalQualityDlgTest, StartsAtZeroAndPollsOncePerSecond) {
    CSignalQualityDlg dlg(m_session);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "Signal quality ( 0...5 )");
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_EQ(text(dlg, "1039"), "0");
    EXPECT_EQ(bar(dlg)->minimum(), 0);
    EXPECT_EQ(bar(dlg)->maximum(), 5);
    EXPECT_EQ(bar(dlg)->value(), 0);
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("1037")), nullptr); // kept, never shown
    EXPECT_EQ(QApplication::focusWidget(), ok(dlg));
    EXPECT_EQ(dlg.findChild<QTimer*>(QStringLiteral("111"))->interval(), 1000);
    EXPECT_EQ(m_port.writes(), 0);
    QTest::keyClick(ok(dlg), Qt::Key_Return); // Enter presses the focused OK
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(SignalQualityDlgTest, ShowsTheLevelOfEachReplyAsBarAndDigitAndNoLevelApartFromZero) {
    struct Case {
        std::string reply;
        const char* digit;
        const char* found;
    };
    const Case cases[] = {
        {"\r\n+CIND: 4,3,0,0,0,0", "3", "Level 3 of 5"},
        {"\r\n+CIND: 4,9,0,0,0,0", "0", "Level 0 of 5"}, // a value outside 0..5
        {"+CIND: 1,5,0,0,0,0\r\n", "5", "Level 5 of 5"},
        {"\r\nERROR\r\n", "-", "The modem answered ERROR"},
        {"\r\nOK\r\n", "-", "No signal report in the reply"},
        {std::string(1, '\0'), "-", "No answer from the device"}, // the reply ends at once
    };
    CSignalQualityDlg dlg(m_session);
    pollFast(dlg);
    dlg.show();
    int polls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The device answers a poll's marker; what came before it is discarded by the poll.
        ++polls;
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_port.writes() == polls; }));
        m_port.feed(kEcho);
        m_port.feed(c.reply);
        const QString reply = QString::fromStdString(c.reply.substr(0, c.reply.find('\0')));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.reply() == reply; }));
        EXPECT_EQ(text(dlg, "1039"), c.digit);
        EXPECT_EQ(bar(dlg)->value(), QString(c.digit).toInt());
        // Said in words, to the eye and to a screen reader.
        EXPECT_EQ(text(dlg, "SignalFound"), c.found);
        EXPECT_EQ(bar(dlg)->accessibleDescription(), c.found);
    }
    dlg.accept();
}

TEST_F(SignalQualityDlgTest, ASlowPollIsNotJoinedByAnotherAndPollingGoesOnAfterIt) {
    CSignalQualityDlg dlg(m_session);
    pollFast(dlg);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_port.waitingReads() == 1; }));
    int ticks = 0;
    QObject::connect(dlg.findChild<QTimer*>(QStringLiteral("111")), &QTimer::timeout, &dlg,
                     [&] { ++ticks; });
    // Dozens of ticks fall due while the line stays silent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }));
    EXPECT_EQ(m_port.writes(), 1);
    m_port.feed(kEcho);
    m_port.feed("\r\n+CIND: 4,2,0,0,0,0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_port.writes() >= 2; }));
    dlg.accept();
}

TEST_F(SignalQualityDlgTest, OkEscapeAndTheCloseBoxEndAPollOfASilentDeviceAtOnce) {
    const std::pair<std::function<void(CSignalQualityDlg&)>, int> endings[] = {
        {[](CSignalQualityDlg& dlg) { QTest::mouseClick(ok(dlg), Qt::LeftButton); },
         QDialog::Accepted},
        {[](CSignalQualityDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); }, QDialog::Rejected},
        {[](CSignalQualityDlg& dlg) { dlg.close(); }, QDialog::Rejected},
    };
    for (const auto& [end, result] : endings) {
        CSignalQualityDlg dlg(m_session);
        pollFast(dlg);
        // A first reading, then a device that falls silent in the middle of the next poll.
        bool answered = false;
        whenPollIsWaiting(dlg, [&] {
            if (!answered) {
                m_port.feed(kEcho);
                m_port.feed("\r\n+CIND: 4,3,0,0,0,0");
                answered = true;
                return false;
            }
            if (text(dlg, "1039") != "3") {
                return false;
            }
            end(dlg);
            return true;
        });
        EXPECT_EQ(dlg.exec(), result);
        expectPollEnded();
        // The abandoned poll's empty reading must not replace the last real one.
        QCoreApplication::processEvents();
        EXPECT_EQ(text(dlg, "1039"), "3");
    }
}

// The dialog closes in the moment between its poll's end on the worker and the reading's arrival
// on the GUI thread: its cancel comes too late for the poll and must not fail the next operation.
TEST_F(SignalQualityDlgTest, ACancelThatComesAfterItsPollEndedLeavesTheNextOperationAlone) {
    CSignalQualityDlg dlg(m_session);
    pollFast(dlg);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_port.waitingReads() == 1; }));
    m_port.feed(kEcho);
    m_port.feed("\r\n+CIND: 4,3,0,0,0,0");
    m_session.worker().waitIdle(); // the poll has ended; its reading waits in the event queue
    dlg.accept();

    bool answered = false;
    ASSERT_TRUE(m_session.startSignalPoll([&](const SignalReading&) { answered = true; }));
    // Cancelled, its reads would return at once instead of waiting for the device.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_port.waitingReads() == 1; }));
    m_port.feed(kEcho);
    m_port.feed("\r\n+CIND: 4,2,0,0,0,0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }));
}

TEST_F(SignalQualityDlgTest, DestroyingTheOpenDialogEndsItsPoll) {
    auto dlg = std::make_unique<CSignalQualityDlg>(m_session);
    pollFast(*dlg);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_port.waitingReads() == 1; }));
    dlg.reset();
    expectPollEnded();
}

} // namespace
} // namespace krn::gui
