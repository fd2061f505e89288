// Tray icon, start-up step, "OK", the start of a check with its password
// prompt and re-entrancy guard, the tray menu and the ways out.
#include "CCycleFixture.h"

#include "fixtures/StoredRecord.h"
#include "desktop/CTaskList.h"
#include "platform/CTrayIcon.h"
#include "desktop/CTrayMonitor.h"
#include "platform/CWindowMessage.h"
#include "popups/CBalloonTip.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace
{
QAction* TrayAction(CCheckerDlg& dlg, unsigned nCommand)
{
    for (QAction* pAction : CCheckerDlgTestAccess::TrayMenu(dlg)->actions())
        if (pAction->objectName() == QString::number(nCommand))
            return pAction;
    return nullptr;
}

void TypeInto(CDialog& dlg, int nId, const std::string& strText)
{
    auto* pEdit = dlg.GetDlgItemAs<QLineEdit>(nId);
    ASSERT_NE(pEdit, nullptr);
    pEdit->setText(QString::fromStdString(strText));
}
}  // namespace

// ---- The start-up step ----------------------------------------------------

struct CStartupCase
{
    const char* pszName;
    bool bStartHidden;
    int bRemember;
    std::string strAccount;
    bool bExpectHidden;
    bool bExpectCheck;
    bool bExpectPrompt;  // the password is asked for at once (and typed)
};

class StartupStep : public CCycleFixture, public ::testing::WithParamInterface<CStartupCase>
{
};

TEST_P(StartupStep, HidesAndChecksAsTheSettingsSay)
{
    const CStartupCase& c = GetParam();
    if (c.bExpectCheck)
        ScriptCheck({"a", "b", "c"});
    StartServer();
    CStoredForm form;
    form.bRemember = c.bRemember;
    form.strPassword = c.bRemember ? "secret" : "";
    form.strAccount = c.strAccount;
    form.seenIds = {"a", "b", "c"};
    Store(form);

    std::string strAskedFor;
    OnNextModal([&](QWidget* pModal) {
        auto* pPrompt = dynamic_cast<CDialog*>(pModal);
        ASSERT_NE(pPrompt, nullptr);
        strAskedFor = pPrompt->GetDlgItemText(IDC_PROMPT_ACCOUNT);
        TypeInto(*pPrompt, IDC_PROMPT_PASSWORD, "secret");
        pPrompt->OnOK();
    });
    CCheckerDlg& dlg = Open(c.bStartHidden, true);
    // On screen until the step, also with "-m".
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Timers().IsTimerSet(TIMER_STARTUP); }, 3000));

    // Asked for at the step, not one interval later.
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(ModalsSeen(), c.bExpectPrompt ? 1 : 0);
    EXPECT_EQ(strAskedFor, c.bExpectPrompt ? "ann" : "");
    EXPECT_EQ(dlg.isHidden(), c.bExpectHidden);
    EXPECT_EQ(CCheckerDlgTestAccess::IsTrayIconAdded(dlg), c.bExpectHidden);
    EXPECT_FALSE(CCheckerDlgTestAccess::IsStartHidden(dlg));
    if (c.bExpectCheck)
    {
        // A manual check: its result shows although nothing is new.
        EXPECT_TRUE(CCheckerDlgTestAccess::IsManualCheck(dlg));
        ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
        EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
        EXPECT_EQ(CCheckerDlgTestAccess::NoticeText(dlg), "You have 3 messages.");
        EXPECT_TRUE(m_pTrace->Has("notify 600 6000 200 You have 3 messages."));
    }
    else
    {
        EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsBusy());
        EXPECT_EQ(m_server.Connections(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, StartupStep,
    ::testing::Values(CStartupCase{"HiddenRemembered", true, 1, "ann", true, true, false},
                      CStartupCase{"ShownRemembered", false, 1, "ann", false, true, false},
                      // Started into the tray, the first check asks for the password at once.
                      CStartupCase{"HiddenNotRemembered", true, 0, "ann", true, true, true},
                      // The form is on screen to type it into: the first check comes one interval later.
                      CStartupCase{"ShownNotRemembered", false, 0, "ann", false, false, false},
                      // An incomplete form keeps the window shown, even with "-m".
                      CStartupCase{"HiddenWithoutAccount", true, 1, "", false, false, false}),
    [](const auto& info) { return std::string(info.param.pszName); });

// ---- "OK", hiding, the tray --------------------------------------------------

class Cycle : public CCycleFixture
{
protected:
    // Opens a form whose password is not remembered and sends it to the
    // background as the start-up step of "-m" (bStartHidden) or "OK" does.
    // The start-up check of "-m" asks for the password: the prompt is
    // cancelled, and that check goes to a server that says nothing (the
    // window is left with it under way).
    CCheckerDlg& OpenInTheBackground(bool bStartHidden)
    {
        if (m_server.Port() == 0)
            StartServer();
        CStoredForm form;
        form.bRemember = 0;
        form.strPassword = "";
        Store(form);
        if (bStartHidden)
            OnNextModal([](QWidget* pModal) { static_cast<QDialog*>(pModal)->reject(); });
        CCheckerDlg& dlg = Open(bStartHidden, true);
        if (bStartHidden)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.Timers().IsTimerSet(TIMER_STARTUP); }, 3000));
        else
            dlg.OnCommand(IDC_OK_BUTTON);
        return dlg;
    }
};

TEST_F(Cycle, OkHidesIntoTheTrayAndStartsNoCheck)
{
    StartServer();
    Store({});
    CCheckerDlg& dlg = Open();
    EXPECT_FALSE(dlg.Timers().IsTimerSet(TIMER_NEWMAIL_ICON));

    dlg.OnCommand(IDC_OK_BUTTON);
    EXPECT_TRUE(dlg.isHidden());
    EXPECT_TRUE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_TRUE(m_pTrace->Has("tray add 133"));
    EXPECT_EQ(CCheckerDlgTestAccess::Checker(dlg).IntervalMs(), 5 * 60000);
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsBusy());
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nCallbackMessage, WM_TRAY_NOTIFY);
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).strTip, "Velmora");

    // "Options..." brings the window back and takes the icon away.
    dlg.OnOptions();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_TRUE(m_pTrace->Has("tray delete"));
}

TEST_F(Cycle, OkWithAnInvalidFormStaysShownWithItsTip)
{
    Store({});
    CCheckerDlg& dlg = Open();
    TypeInto(dlg, IDC_SERVER, "");
    dlg.OnCommand(IDC_OK_BUTTON);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pTrace->HasPrefix("balloon 1002 "); }, 2000));
}

TEST_F(Cycle, WithoutATrayTheWindowStaysReachableAndTheChecksGoOn)
{
    // Without a tray "OK" leaves the form shown; a start with "-m" shows it
    // minimized only where a task list can bring it back (a Wayland desktop
    // or a window manager without a panel may offer no way back).
    const struct
    {
        const char* pszName;
        bool bStartHidden;  // the start-up step of "-m" rather than "OK"
        bool bTaskList;
        bool bExpectMinimized;
    } cases[] = {
        {"OK, a task list", false, true, false},
        {"OK, no task list", false, false, false},
        {"-m, a task list", true, true, true},
        {"-m, no task list", true, false, false},
    };
    CTrayIcon::SetTrayAvailableForTest(false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTaskList::SetAvailableForTest(c.bTaskList);
        CCheckerDlg& dlg = OpenInTheBackground(c.bStartHidden);
        EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.isMinimized(), c.bExpectMinimized);
        EXPECT_TRUE(CCheckerDlgTestAccess::Checker(dlg).IsIntervalRunning());
        EXPECT_FALSE(m_pTrace->HasPrefix("tray "));

        dlg.OnOptions();
        EXPECT_FALSE(dlg.isMinimized());
        EXPECT_TRUE(dlg.isVisible());
        m_pDlg.reset();
    }
}

TEST_F(Cycle, ATrayThatComesLaterTakesTheWindowOnceUnlessTheUserBroughtItBack)
{
    // At login the panel often starts after the program: the window waits
    // shown or minimized, and the tray that comes takes it as "OK" would
    // have, once. A window the user has brought back stays with the user.
    enum EUser
    {
        USER_NONE,
        USER_RESTORES,  // un-minimizes it (its task-list button)
        USER_OPTIONS,   // "Options" (a second start of the program)
    };
    const struct
    {
        const char* pszName;
        bool bStartHidden;  // the start-up step of "-m" rather than "OK"
        bool bTaskList;
        EUser eUser;
        bool bExpectTaken;
    } cases[] = {
        {"-m, minimized into the task list", true, true, USER_NONE, true},
        {"-m, left shown for want of a task list", true, false, USER_NONE, true},
        {"OK, left shown", false, true, USER_NONE, true},
        {"-m, brought back from the task list", true, true, USER_RESTORES, false},
        {"OK, then Options", false, true, USER_OPTIONS, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTrayIcon::SetTrayAvailableForTest(false);
        CTaskList::SetAvailableForTest(c.bTaskList);
        m_pTrace.reset();
        m_pTrace = std::make_unique<CTraceRecorder>();
        CCheckerDlg& dlg = OpenInTheBackground(c.bStartHidden);
        ASSERT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
        if (c.eUser == USER_RESTORES)
            dlg.showNormal();
        else if (c.eUser == USER_OPTIONS)
            dlg.OnOptions();

        CTrayIcon::SetTrayAvailableForTest(true);
        CTrayMonitor::AnnounceTrayForTest();
        if (c.bExpectTaken)
        {
            EXPECT_TRUE(QTest::qWaitFor([&] { return CCheckerDlgTestAccess::IsTrayIconAdded(dlg); }, 3000));
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_TRUE(m_pTrace->Has("tray add 133"));
            // Once: brought back and the tray announced again, it stays.
            dlg.OnOptions();
            m_pTrace->Clear();
            CTrayMonitor::AnnounceTrayForTest();
        }
        QTest::qWait(50);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_FALSE(dlg.isMinimized());
        EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
        EXPECT_FALSE(m_pTrace->HasPrefix("tray add"));
        EXPECT_TRUE(CCheckerDlgTestAccess::Checker(dlg).IsIntervalRunning());
        m_pDlg.reset();
    }
}

TEST_F(Cycle, LongIntervalsAreBoundedToTheLongestTimer)
{
    // 71582 minutes still fit 32 bits of milliseconds, 71583 do not; every
    // period beyond 2^31 - 1 ms waits that long instead of wrapping round.
    const struct
    {
        int nMinutes;
        int nPeriod;
    } cases[] = {{1, 60000}, {35791, 35791 * 60000}, {35792, 0x7FFFFFFF}, {71582, 0x7FFFFFFF},
                 {71583, 0x7FFFFFFF}, {2000000000, 0x7FFFFFFF}};
    for (const auto& c : cases)
    {
        CStoredForm form;
        form.nInterval = c.nMinutes;
        Store(form);
        CCheckerDlg& dlg = Open();
        EXPECT_EQ(CCheckerDlgTestAccess::Checker(dlg).IntervalMs(), c.nPeriod) << c.nMinutes << " minutes at opening";
        dlg.OnCommand(IDC_OK_BUTTON);
        EXPECT_EQ(CCheckerDlgTestAccess::Checker(dlg).IntervalMs(), c.nPeriod) << c.nMinutes << " minutes after OK";
    }
}

struct CTrayPressCase
{
    const char* pszName;
    LPARAM nMouse;
    bool bMenu;
};

class TrayPress : public CCycleFixture, public ::testing::WithParamInterface<CTrayPressCase>
{
};

TEST_P(TrayPress, OnlyPressesOpenTheMenu)
{
    Store({});
    CCheckerDlg& dlg = Open();
    HideToTray();
    PostWindowMessage(&dlg, WM_TRAY_NOTIFY, 1, GetParam().nMouse);
    if (GetParam().bMenu)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return CCheckerDlgTestAccess::TrayMenu(dlg)->isVisible(); }, 2000));
        CCheckerDlgTestAccess::TrayMenu(dlg)->close();
    }
    else
    {
        QCoreApplication::sendPostedEvents(&dlg);
        EXPECT_FALSE(CCheckerDlgTestAccess::TrayMenu(dlg)->isVisible());
    }
    EXPECT_TRUE(dlg.isHidden());
}

INSTANTIATE_TEST_SUITE_P(Cycle, TrayPress,
                         ::testing::Values(CTrayPressCase{"LeftPress", WM_LBUTTONDOWN, true},
                                           CTrayPressCase{"RightPress", WM_RBUTTONDOWN, true},
                                           CTrayPressCase{"DoubleClick", WM_LBUTTONDBLCLK, false},
                                           CTrayPressCase{"LeftRelease", WM_LBUTTONUP, false}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// ---- Starting a check --------------------------------------------------------

TEST_F(Cycle, CheckNowWithAnEmptyServerPointsAtItAndStartsNothing)
{
    StartServer();
    Store({});
    CCheckerDlg& dlg = Open();
    TypeInto(dlg, IDC_SERVER, "");
    // From the tray menu, as the user picks it.
    QAction* pCheckNow = TrayAction(dlg, ID_TRAY_CHECK_NOW);
    ASSERT_NE(pCheckNow, nullptr);
    pCheckNow->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pTrace->Has("balloon 1002 Enter your server name."); }, 2000));
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsBusy());
    EXPECT_EQ(m_server.Connections(), 0u);
}

TEST_F(Cycle, APeriodicCheckTakesAndStoresWhatTheFormHolds)
{
    // The user is halfway through editing: another account, no interval.
    m_server.Login("bob", "secret").Expect("stat").Line("+OK 0 0").Expect("quit").Line("+OK bye").WaitClose();
    StartServer();
    Store({});
    CCheckerDlg& dlg = Open();
    TypeInto(dlg, IDC_ACCOUNT, "bob");
    TypeInto(dlg, IDC_INTERVAL, "");

    CCheckerDlgTestAccess::FireCheckTimer(dlg);
    EXPECT_FALSE(CCheckerDlgTestAccess::IsManualCheck(dlg));
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    ASSERT_TRUE(WaitForCheckEnd());
    EXPECT_EQ(StoredAccount(), "bob");
    // An automatic check reports nothing, not even an empty mailbox.
    EXPECT_FALSE(m_pTrace->HasPrefix("balloon "));
    EXPECT_FALSE(m_pTrace->HasPrefix("notify "));
}

TEST_F(Cycle, ThePasswordPromptGivesThePasswordToTheCheckAndTheForm)
{
    m_server.Login("ann", "hunter2").Expect("stat").Line("+OK 0 0").Expect("quit").Line("+OK bye").WaitClose().Accept();
    m_server.Login("ann", "hunter2").Expect("stat").Line("+OK 0 0").Expect("quit").Line("+OK bye").WaitClose();
    StartServer();
    CStoredForm form;
    form.bRemember = 0;
    form.strPassword = "";
    Store(form);
    CCheckerDlg& dlg = Open();

    std::string strCaption;
    OnNextModal([&](QWidget* pModal) {
        strCaption = pModal->windowTitle().toStdString();
        auto* pPrompt = dynamic_cast<CDialog*>(pModal);
        ASSERT_NE(pPrompt, nullptr);
        EXPECT_EQ(pPrompt->GetDlgItemText(IDC_PROMPT_ACCOUNT), "ann");
        TypeInto(*pPrompt, IDC_PROMPT_PASSWORD, "hunter2");
        pPrompt->OnOK();
    });
    CCheckerDlgTestAccess::FireCheckTimer(dlg);
    EXPECT_EQ(ModalsSeen(), 1);
    EXPECT_EQ(strCaption, "Enter your password ");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PASSWORD), "hunter2");
    ASSERT_TRUE(m_server.WaitClientClosed(0));

    // The next check asks nothing.
    CCheckerDlgTestAccess::FireCheckTimer(dlg);
    EXPECT_EQ(ModalsSeen(), 1);
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    // Not remembered: the store keeps no password.
    CTempStore::CloseConnection();
    EXPECT_EQ(StoredRecord().account.strPassword, "");
}

TEST_F(Cycle, ACancelledPromptChecksWithAnEmptyPasswordAndATickMeanwhileIsLost)
{
    m_server.Line("+OK POP3 ready").Expect("user ann").Line("+OK").Expect("pass ");
    m_server.Line("-ERR no password").Expect("quit").WaitClose();
    StartServer();
    CStoredForm form;
    form.bRemember = 0;
    form.strPassword = "";
    Store(form);
    CCheckerDlg& dlg = Open();

    bool bBusyInside = false;
    OnNextModal([&](QWidget* pModal) {
        bBusyInside = CCheckerDlgTestAccess::IsCheckBusy(dlg);
        // A tick while the prompt is open returns at once: no second prompt,
        // no session.
        CCheckerDlgTestAccess::FireCheckTimer(dlg);
        EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsBusy());
        static_cast<QDialog*>(pModal)->reject();
    });
    CCheckerDlgTestAccess::FireCheckTimer(dlg);
    EXPECT_TRUE(bBusyInside);
    EXPECT_FALSE(CCheckerDlgTestAccess::IsCheckBusy(dlg));
    EXPECT_EQ(ModalsSeen(), 1);
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    ASSERT_TRUE(WaitForCheckEnd());
    EXPECT_EQ(m_server.Connections(), 1u);
}

TEST_F(Cycle, CheckNowWhileACheckRunsSaysSoAndLeavesItAlone)
{
    // The first check waits for its STAT reply when "Check email now!" comes
    // again: it is not restarted, the user is told it runs, and it ends as
    // it would have.
    m_server.Login("ann", "secret").Expect("stat").Pause(300).Line("+OK 0 0").Expect("quit").Line("+OK bye")
        .WaitClose();
    StartServer();
    Store({});
    CCheckerDlg& dlg = Open();

    dlg.OnCommand(IDC_CHECK_NOW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.Received(0).find("stat\r\n") != std::string::npos; }, 5000));
    dlg.OnCommand(IDC_CHECK_NOW);
    EXPECT_TRUE(m_pTrace->Has("balloon 1000 A check is running already.")) << m_pTrace->Text();
    ASSERT_TRUE(WaitForCheckEnd());
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    EXPECT_EQ(m_server.Connections(), 1u);
    const auto lines = m_pTrace->Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "event 1"), 1);
    EXPECT_TRUE(CCheckerDlgTestAccess::LastOutcome(dlg).IsOk());
}

// ---- The ways out -------------------------------------------------------------

TEST_F(Cycle, AWindowThatEndsWithACheckUnderWayClosesItsConnection)
{
    // The check waits for its STAT reply when the window goes, as it does on
    // every way out: the check lets go of the register (the settings record,
    // gone before the checker) and its connection closes.
    m_server.Login("ann", "secret").Expect("stat").Pause(10000).Line("+OK 0 0");
    StartServer();
    Store({});
    CCheckerDlg& dlg = Open();
    dlg.StartCheck(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.Received(0).find("stat\r\n") != std::string::npos; }, 5000));
    ASSERT_TRUE(CCheckerDlgTestAccess::Checker(dlg).IsBusy());
    m_pDlg.reset();
    EXPECT_TRUE(m_server.WaitClientClosed(0, 5000));
}


struct CExitCase
{
    const char* pszName;
    bool bInTray;
    std::function<void(CCheckerDlg&)> fnExit;
    int nResult;
};

class ExitPath : public CCycleFixture, public ::testing::WithParamInterface<CExitCase>
{
};

TEST_P(ExitPath, StoresTheFormAsItStandsAndRemovesTheIcon)
{
    Store({});
    CCheckerDlg& dlg = Open();
    // Not valid, and stored all the same.
    TypeInto(dlg, IDC_SERVER, "");
    TypeInto(dlg, IDC_ACCOUNT, "carol");
    if (GetParam().bInTray)
    {
        CCheckerDlgTestAccess::HideToTray(dlg);
        ASSERT_TRUE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    }

    GetParam().fnExit(dlg);
    EXPECT_EQ(dlg.result(), GetParam().nResult);
    EXPECT_TRUE(dlg.isHidden());
    EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_EQ(m_pTrace->Has("tray delete"), GetParam().bInTray);
    m_pDlg.reset();
    EXPECT_EQ(StoredAccount(), "carol");
    EXPECT_EQ(StoredServer(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, ExitPath,
    ::testing::Values(
        CExitCase{"TrayExit", true, [](CCheckerDlg& dlg) { TrayAction(dlg, ID_TRAY_EXIT)->trigger(); }, 0},
        CExitCase{"ExitButton", false,
                  [](CCheckerDlg& dlg) { dlg.GetDlgItemAs<QAbstractButton>(IDC_EXIT_BUTTON)->click(); }, IDCANCEL},
        CExitCase{"EscapeKey", false, [](CCheckerDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); }, IDCANCEL},
        // The close box ends the program only where nothing could bring the
        // window back.
        CExitCase{"CloseBoxWithoutTrayOrTaskList", false,
                  [](CCheckerDlg& dlg) {
                      CTrayIcon::SetTrayAvailableForTest(false);
                      CTaskList::SetAvailableForTest(false);
                      dlg.close();
                  },
                  IDCANCEL}),
    [](const auto& info) { return std::string(info.param.pszName); });
