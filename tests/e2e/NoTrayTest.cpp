// The real program on a desktop without a tray: jwm's panel holds a task list
// and no dock. Started with -m the window is minimized into the task list and
// a click there brings it back; "OK" then stores the form and leaves the
// window on screen, since nothing could bring a hidden one back.
#include "e2e/CDesktop.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/StoredRecord.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTest>

#include <iostream>

namespace
{
// Generous: the sanitizer build starts and draws a good deal slower.
constexpr int STEP_TIMEOUT_MS = 40000;
constexpr int PANEL_HEIGHT = 32;

bool PressKeys(const QStringList& keys)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}
}  // namespace

TEST(NoTray, MinimizedIntoTheTaskListAtStartAndShownAfterOk)
{
    CDesktop desktop;
    ASSERT_TRUE(desktop.Start(QStringLiteral(VELMORA_HARNESS), false)) << desktop.Error().toStdString();
    CTempStore store;
    ASSERT_TRUE(store.IsValid());
    // The start-up check finds an empty mailbox.
    CScriptedPop3Server server;
    server.Login("ann", "secret").Expect("stat").Line("+OK 0 0").Expect("quit").Line("+OK bye").WaitClose();
    std::string strError;
    ASSERT_TRUE(server.Start(strError)) << strError;
    StoreCheckSettings("127.0.0.1:" + std::to_string(server.Port()), 0);

    CTracedProgram program;
    ASSERT_TRUE(program.Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")},
                              {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("VELMORA_VERBOSE=1"),
                               AsanOptionsForX(VELMORA_ASAN_SUPPRESSIONS)}));
    const auto fnFailure = [&] {
        CDesktop::Screenshot(Artefact(QStringLiteral("no-tray-failure.png")));
        return program.AllText().toStdString();
    };
    unsigned long nForm = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (nForm = CDesktop::ManagedWindow(QStringLiteral("velmora"), QStringLiteral("Velmora"))) != 0; },
        STEP_TIMEOUT_MS))
        << fnFailure();
    // Minimized at the start-up step, with the check under way; no icon anywhere.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CDesktop::WindowState(nForm) == QLatin1String("Iconic"); }, STEP_TIMEOUT_MS))
        << fnFailure();
    EXPECT_TRUE(server.WaitDone(STEP_TIMEOUT_MS)) << server.Verify();
    EXPECT_EQ(program.CountLines(QStringLiteral("tray add")), 0);
    CDesktop::Screenshot(Artefact(QStringLiteral("no-tray-01-task-list.png")));

    // Its button in the task list, the first from the panel's left end,
    // brings it back.
    const QRect rcScreen = CDesktop::ScreenGeometry();
    ASSERT_TRUE(CDesktop::Click(QPoint(60, rcScreen.bottom() - PANEL_HEIGHT / 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CDesktop::WindowState(nForm) == QLatin1String("Normal"); }, STEP_TIMEOUT_MS))
        << fnFailure();
    CDesktop::Screenshot(Artefact(QStringLiteral("no-tray-02-restored.png")));

    // A new account typed over the selected one, then "OK" (the default
    // button): the form is stored and stays on screen.
    ASSERT_TRUE(PressKeys({QStringLiteral("ctrl+a"), QStringLiteral("b"), QStringLiteral("o"),
                           QStringLiteral("b"), QStringLiteral("Return")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            CTempStore::CloseConnection();
            return StoredRecord().account.strAccount == "bob";
        },
        STEP_TIMEOUT_MS))
        << fnFailure();
    CTempStore::CloseConnection();
    EXPECT_EQ(CDesktop::WindowState(nForm), QLatin1String("Normal"));
    CDesktop::Screenshot(Artefact(QStringLiteral("no-tray-03-after-ok.png")));

    program.Process().terminate();
    ASSERT_TRUE(program.WaitForExit(STEP_TIMEOUT_MS));
    EXPECT_EQ(program.ExitCode(), 0);
}
