// The real program on a Wayland session: a headless weston of the test's own,
// a session bus of its own with the recording notification service, the
// scripted server. A check that finds new mail tells it through the desktop's
// service, and the skinned window, which a Wayland client cannot place, never
// shows. Skipped where weston cannot run.
#include "CNotifyService.h"
#include "fixtures/CSessionBus.h"
#include "e2e/CDesktop.h"
#include "e2e/CWeston.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <iostream>

namespace
{
// Generous: the sanitizer build starts and draws a good deal slower.
constexpr int STEP_TIMEOUT_MS = 40000;

std::string NewMessageHeader()
{
    return "+OK 300 octets\r\n"
           "From: Ann Example <ann@example.com>\r\n"
           "To: bob@example.com\r\n"
           "Subject: Lunch & a walk\r\n"
           "Message-ID: <wayland-1@example.com>\r\n"
           "\r\n"
           ".\r\n";
}

// The environment of the program on the compositor. Qt's Wayland client
// (6.4) dereferences a missing seat when it draws a text field's cursor with
// the compositor's text-input protocol, and the headless backend has no seat:
// no input method is asked for.
QStringList WaylandEnvironment(const CWeston& weston)
{
    return weston.ClientEnvironment() +
           QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("QT_IM_MODULE=none"),
                       QStringLiteral("DISPLAY="), QStringLiteral("VELMORA_VERBOSE=1"),
                       QStringLiteral("PULSE_SERVER=unix:/nonexistent/velmora-test")};
}

// Trace lines of the skinned window being shown: "notify APPEAR STAY VANISH TEXT".
QStringList SkinnedWindowLines(const QStringList& lines)
{
    static const QRegularExpression s_reShown(QStringLiteral("^notify \\d+ \\d+ \\d+ "));
    return lines.filter(s_reShown);
}

class Wayland : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_weston.Start())
            GTEST_SKIP() << "no Wayland compositor here: " << m_weston.Error().toStdString();
        ASSERT_TRUE(m_store.IsValid());
        ASSERT_TRUE(m_bus.Start()) << m_bus.Error().toStdString();
    }

    void TearDown() override
    {
        if (HasFailure())
        {
            m_weston.Screenshot(Artefact(QStringLiteral("wayland-failure.png")));
            std::cerr << "program trace:\n" << m_program.AllText().toStdString() << '\n';
        }
    }

    // velmora --check learns the mailbox (one message); the program's own
    // start-up check then finds a second one, new.
    void ScriptTheTwoChecks()
    {
        m_server.Login("ann", "secret").Expect("stat").Line("+OK 1 120").Listing({"msg-a"});
        m_server.Expect("quit").Line("+OK bye").WaitClose().Accept();
        m_server.Login("ann", "secret").Expect("stat").Line("+OK 2 420").Listing({"msg-a", "msg-b"});
        m_server.Expect("top 2 0").Raw(NewMessageHeader()).Expect("quit").Line("+OK bye").WaitClose();
        std::string strError;
        ASSERT_TRUE(m_server.Start(strError)) << strError;
        StoreCheckSettings(m_server.Server(), 0, "/usr/bin/true");

        // The server plays on this thread's event loop: waited for with it.
        QProcess check;
        check.setProcessEnvironment(CSessionBus::ProgramEnvironment());
        check.start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("--check")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return check.state() == QProcess::NotRunning; }, STEP_TIMEOUT_MS));
        ASSERT_EQ(check.exitCode(), 1) << check.readAllStandardError().toStdString();
    }

    CWeston m_weston;
    CTempStore m_store;
    CSessionBus m_bus;
    CScriptedPop3Server m_server;
    CTracedProgram m_program;
};

TEST_F(Wayland, NewMailGoesToTheDesktopsServiceAndNoSkinnedWindowShows)
{
    CNotifyService service(m_bus.Address());
    ASSERT_TRUE(service.Start()) << service.Error().toStdString();
    ASSERT_NO_FATAL_FAILURE(ScriptTheTwoChecks());

    // As the autostart entry starts it.
    ASSERT_TRUE(m_program.Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")}, WaylandEnvironment(m_weston)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.Notices().empty(); }, STEP_TIMEOUT_MS))
        << "no notice reached the service";
    EXPECT_TRUE(m_server.WaitDone(STEP_TIMEOUT_MS)) << m_server.Verify();

    const CRecordedNotice notice = service.Notices().front();
    ASSERT_NO_FATAL_FAILURE(
        ExpectNewMailNotice(notice, QStringLiteral("Ann Example &lt;ann@example.com&gt;\nLunch &amp; a walk")));
    EXPECT_EQ(notice.nReplacesId, 0u);
    EXPECT_TRUE(notice.strBody.startsWith(QStringLiteral("You got a new message from")))
        << notice.strBody.toStdString();

    // The service's "default" action opens the mail program, as a click on
    // the skinned window would.
    ASSERT_GE(m_program.WaitForLine(QStringLiteral("notify shown ") + QString::number(notice.nId), STEP_TIMEOUT_MS),
              0);
    service.EmitActionInvoked(notice.nId, QStringLiteral("default"));
    EXPECT_GE(m_program.WaitForLine(QStringLiteral("open /usr/bin/true"), STEP_TIMEOUT_MS), 0);

    // The form stays on the screen (no tray to go to), and the skinned window
    // was never put anywhere.
    EXPECT_TRUE(m_weston.Screenshot(Artefact(QStringLiteral("wayland-desktop-notice.png"))));
    EXPECT_EQ(SkinnedWindowLines(m_program.Lines()), QStringList());
    EXPECT_EQ(service.Notices().size(), 1u);
}

TEST_F(Wayland, WithoutTheServiceTheSkinnedWindowShowsInPlace)
{
    ASSERT_NO_FATAL_FAILURE(ScriptTheTwoChecks());
    ASSERT_TRUE(m_program.Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")}, WaylandEnvironment(m_weston)));
    const int nLine = m_program.WaitForLine(QStringLiteral("notify 600 6000 200 You got a new message from"),
                                            STEP_TIMEOUT_MS);
    ASSERT_GE(nLine, 0);
    EXPECT_TRUE(m_server.WaitDone(STEP_TIMEOUT_MS)) << m_server.Verify();
    EXPECT_EQ(m_program.CountLines(QStringLiteral("notify shown")), 0);
    EXPECT_TRUE(m_weston.Screenshot(Artefact(QStringLiteral("wayland-skinned-window.png"))));
}
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
