// The real program on a desktop with a tray: the window manager's close box
// on the form sends the window into the tray, where the program keeps
// checking, and a notice says so the first time.
#include "e2e/CDesktop.h"
#include "fixtures/CTempStore.h"
#include "fixtures/StoredRecord.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace
{
// Generous: the sanitizer build starts and draws a good deal slower.
constexpr int STEP_TIMEOUT_MS = 40000;

// The client area of window nId on the screen, as the X server places it.
QRect ClientRect(unsigned long nId)
{
    const QString strInfo = CDesktop::Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(nId)});
    auto fnValue = [&](const char* pszLabel) {
        const QRegularExpression re(QString::fromLatin1(pszLabel) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(strInfo).captured(1).toInt();
    };
    return QRect(fnValue("Absolute upper-left X"), fnValue("Absolute upper-left Y"), fnValue("Width"),
                 fnValue("Height"));
}
}  // namespace

TEST(CloseBox, TheWindowManagersCloseBoxLeavesTheProgramInTheTray)
{
    CDesktop desktop;
    ASSERT_TRUE(desktop.Start(QStringLiteral(VELMORA_HARNESS))) << desktop.Error().toStdString();
    CTempStore store;
    ASSERT_TRUE(store.IsValid());
    // A complete form whose password is not remembered: the periodic checks
    // run, none at the start.
    StoreRecord([](CSettingsRecord& record) {
        record.account.strServer = "127.0.0.1:1";
        record.account.strAccount = "ann";
        record.account.strPassword.clear();
        record.account.bRememberPassword = false;
        record.bPlaySound = false;
    });
    CTempStore::CloseConnection();

    CTracedProgram program;
    ASSERT_TRUE(program.Start(QStringLiteral(VELMORA_PROGRAM), {},
                              {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("VELMORA_VERBOSE=1"),
                               AsanOptionsForX(VELMORA_ASAN_SUPPRESSIONS)}));
    const auto fnFailure = [&] {
        CDesktop::Screenshot(Artefact(QStringLiteral("close-box-failure.png")));
        return program.AllText().toStdString();
    };
    unsigned long nForm = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            nForm = CDesktop::ManagedWindow(QStringLiteral("velmora"), QStringLiteral("Velmora"));
            return nForm != 0 && CDesktop::WindowState(nForm) == QLatin1String("Normal");
        },
        STEP_TIMEOUT_MS))
        << fnFailure();

    // The close box is the rightmost button of the frame's title bar, above
    // the client area.
    const QRect rcClient = ClientRect(nForm);
    ASSERT_GT(rcClient.width(), 100) << fnFailure();
    ASSERT_TRUE(CDesktop::Click(QPoint(rcClient.right() - 8, rcClient.top() - 12)));
    ASSERT_GE(program.WaitForLine(QStringLiteral("close into the tray"), STEP_TIMEOUT_MS), 0) << fnFailure();
    EXPECT_GE(program.WaitForLine(QStringLiteral("notify 200 8000 200 Velmora keeps running in the tray."),
                                  STEP_TIMEOUT_MS),
              0)
        << fnFailure();
    EXPECT_EQ(program.CountLines(QStringLiteral("tray add")), 1);
    CDesktop::Screenshot(Artefact(QStringLiteral("close-box-notice.png")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CDesktop::WindowState(nForm) != QLatin1String("Normal"); },
                                STEP_TIMEOUT_MS))
        << fnFailure();
    EXPECT_EQ(program.Process().state(), QProcess::Running) << fnFailure();
    CTempStore::CloseConnection();
    EXPECT_TRUE(StoredRecord().bCloseNoticeShown);
    CTempStore::CloseConnection();

    program.Process().terminate();
    ASSERT_TRUE(program.WaitForExit(STEP_TIMEOUT_MS));
    EXPECT_EQ(program.ExitCode(), 0) << program.AllText().toStdString();
}
