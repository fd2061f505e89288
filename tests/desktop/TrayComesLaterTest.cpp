// The tray that comes after the program, as at a login where the panel starts
// late: the real program started with -m on a desktop whose panel has a task
// list and no tray, then a tray started (a StatusNotifierItem one: Debian's
// status-notifier-watcher with gtk-sni-tray-standalone; an XEmbed one:
// trayer). The icon appears in the new tray and the form leaves the screen.
#include "CDesktopProgram.h"
#include "fixtures/CSessionBus.h"
#include "e2e/CDesktop.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QCoreApplication>
#include <QDBusReply>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// Generous: the sanitizer build starts and draws a good deal slower.
constexpr int STEP_TIMEOUT_MS = 40000;

const QString WATCHER = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");

enum ETray
{
    TRAY_STATUS_NOTIFIER,
    TRAY_XEMBED,
};

struct CTrayCase
{
    const char* pszName;
    ETray eTray;
};

class TrayComesLater : public ::testing::TestWithParam<CTrayCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_desktop.Start(QStringLiteral(VELMORA_HARNESS), false)) << m_desktop.Error().toStdString();
        ASSERT_TRUE(m_bus.Start()) << m_bus.Error().toStdString();
        ASSERT_TRUE(m_store.IsValid());
        // The start-up check finds an empty mailbox.
        m_server.Login("ann", "secret").Expect("stat").Line("+OK 0 0").Expect("quit").Line("+OK bye").WaitClose();
        std::string strError;
        ASSERT_TRUE(m_server.Start(strError)) << strError;
        StoreCheckSettings("127.0.0.1:" + std::to_string(m_server.Port()), 0);
    }

    void TearDown() override
    {
        if (HasFailure())
        {
            CDesktop::Screenshot(Artefact(QStringLiteral("tray-later-failure-") + GetParam().pszName + ".png"));
            std::cerr << "program trace:\n"
                      << m_program.AllText().toStdString() << "\nwatcher:\n"
                      << m_watcher.Output().toStdString() << "\ntray:\n"
                      << m_tray.Output().toStdString() << '\n';
        }
    }

    // The tray along the top of the screen, its icons from the left end.
    bool StartTray()
    {
        if (GetParam().eTray == TRAY_XEMBED)
            return m_tray.Start(QStringLiteral("trayer"),
                                {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                 QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                 QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                                 QStringLiteral("true"), QStringLiteral("--transparent"), QStringLiteral("false")});
        if (!m_watcher.Start(QStringLiteral("status-notifier-watcher"), {}))
            return false;
        if (!QTest::qWaitFor(
                [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(WATCHER).value(); },
                STEP_TIMEOUT_MS))
            return false;
        return m_tray.Start(QStringLiteral("gtk-sni-tray-standalone"),
                            {QStringLiteral("--top"), QStringLiteral("--beginning")});
    }

    // The tray shows the program's icon: an icon window of the program's is
    // mapped in the XEmbed dock, or the watcher holds an item of the
    // program's and the panel that shows it is on screen.
    bool TrayHoldsTheIcon() const
    {
        if (GetParam().eTray == TRAY_XEMBED)
        {
            for (const auto& window : CDesktop::VisibleWindows(QStringLiteral("velmora")))
                if (window.rc.height() <= 32 && window.rc.top() < 32)
                    return true;
            return false;
        }
        bool bPanel = false;
        for (const auto& window : CDesktop::VisibleWindows(QStringLiteral("gtk-sni-tray-standalone")))
            bPanel = bPanel || window.strType == QLatin1String("_NET_WM_WINDOW_TYPE_DOCK");
        if (!bPanel)
            return false;
        const uint nPid = static_cast<uint>(m_program.Pid());
        for (const QString& strEntry :
             CSessionBus::Property(WATCHER, WATCHER_PATH, WATCHER, QStringLiteral("RegisteredStatusNotifierItems"))
                 .toStringList())
        {
            const QDBusReply<uint> pid =
                QDBusConnection::sessionBus().interface()->servicePid(strEntry.section('/', 0, 0));
            if (pid.isValid() && pid.value() == nPid)
                return true;
        }
        return false;
    }

    CDesktop m_desktop;
    CSessionBus m_bus;
    CTempStore m_store;
    CScriptedPop3Server m_server;
    CDesktopProgram m_watcher;
    CDesktopProgram m_tray;
    CTracedProgram m_program;
};
}  // namespace

TEST_P(TrayComesLater, TheIconAppearsAndTheMinimizedFormMovesIntoTheTray)
{
    ASSERT_TRUE(m_program.Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")},
                                TracedProgramOnX(VELMORA_ASAN_SUPPRESSIONS)));
    // No tray yet: minimized into the task list, the check under way.
    unsigned long nForm = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (nForm = CDesktop::ManagedWindow(QStringLiteral("velmora"), QStringLiteral("Velmora"))) != 0; },
        STEP_TIMEOUT_MS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CDesktop::WindowState(nForm) == QLatin1String("Iconic"); },
                                STEP_TIMEOUT_MS));
    ASSERT_GE(m_program.WaitForLine(QStringLiteral("tray-monitor start"), STEP_TIMEOUT_MS), 0);
    EXPECT_TRUE(m_server.WaitDone(STEP_TIMEOUT_MS)) << m_server.Verify();
    EXPECT_EQ(m_program.CountLines(QStringLiteral("tray add")), 0);
    CDesktop::Screenshot(Artefact(QStringLiteral("tray-later-01-no-tray-") + GetParam().pszName + ".png"));

    // The panel comes: the icon is added to it and the form leaves the
    // task list, as "OK" would have hidden it.
    ASSERT_TRUE(StartTray());
    ASSERT_GE(m_program.WaitForLine(QStringLiteral("tray add 133"), STEP_TIMEOUT_MS), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return TrayHoldsTheIcon(); }, STEP_TIMEOUT_MS));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString strState = CDesktop::WindowState(nForm);
            return strState != QLatin1String("Iconic") && strState != QLatin1String("Normal");
        },
        STEP_TIMEOUT_MS))
        << CDesktop::WindowState(nForm).toStdString();
    CDesktop::Screenshot(Artefact(QStringLiteral("tray-later-02-in-the-tray-") + GetParam().pszName + ".png"));
    EXPECT_EQ(m_program.CountLines(QStringLiteral("tray add")), 1);

    m_program.Process().terminate();
    ASSERT_TRUE(m_program.WaitForExit(STEP_TIMEOUT_MS));
    EXPECT_EQ(m_program.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Trays, TrayComesLater,
                         ::testing::Values(CTrayCase{"StatusNotifier", TRAY_STATUS_NOTIFIER},
                                           CTrayCase{"XEmbed", TRAY_XEMBED}),
                         [](const ::testing::TestParamInfo<CTrayCase>& info) { return std::string(info.param.pszName); });

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
