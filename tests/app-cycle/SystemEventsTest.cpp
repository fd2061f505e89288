// What the system tells the program: SIGTERM, SIGINT, SIGHUP and the end of
// the desktop session end it as "Exit" does; the network coming back and the
// machine waking up bring a check that fell due or failed, once.
#include "CCycleFixture.h"

#include "res/resource.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <csignal>

namespace
{
void TypeInto(CDialog& dlg, int nId, const std::string& strText)
{
    auto* pEdit = dlg.GetDlgItemAs<QLineEdit>(nId);
    ASSERT_NE(pEdit, nullptr);
    pEdit->setText(QString::fromStdString(strText));
}

struct CEndCase
{
    const char* pszName;
    bool bInTray;
    std::function<void()> fnEnd;
    bool bSignal;  // told through the signal pipe
};

class SystemEnd : public CCycleFixture, public ::testing::WithParamInterface<CEndCase>
{
};
}  // namespace

TEST_P(SystemEnd, EndsAsExitDoes)
{
    const CEndCase& c = GetParam();
    Store({});
    CCheckerDlg& dlg = Open();
    TypeInto(dlg, IDC_ACCOUNT, "carol");
    if (c.bInTray)
        HideToTray();

    c.fnEnd();
    if (c.bSignal)
    {
        // Never inside the handler: only once the loop runs.
        EXPECT_FALSE(m_pTrace->Has("exit end of session"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pTrace->Has("exit end of session"); }, 5000)) << m_pTrace->Text();
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_TRUE(dlg.isHidden());
    EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_EQ(m_pTrace->Has("tray delete"), c.bInTray);
    m_pDlg.reset();
    EXPECT_EQ(StoredAccount(), "carol");
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, SystemEnd,
    ::testing::Values(CEndCase{"Term", false, [] { ::raise(SIGTERM); }, true},
                      CEndCase{"TermInTray", true, [] { ::raise(SIGTERM); }, true},
                      CEndCase{"Int", true, [] { ::raise(SIGINT); }, true},
                      CEndCase{"Hup", true, [] { ::raise(SIGHUP); }, true},
                      // The session manager's "die" is a Quit event to the application.
                      CEndCase{"SessionEnd", true,
                               [] {
                                   QEvent quit(QEvent::Quit);
                                   QCoreApplication::sendEvent(qApp, &quit);
                               },
                               false}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(SystemEnd, SignalWhileThePromptIsOpenClosesItAndStartsNoCheck)
{
    StartServer();
    CStoredForm form;
    form.bRemember = 0;
    form.strPassword = "";
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    bool bPromptSeen = false;
    OnNextModal([&](QWidget*) {
        bPromptSeen = true;
        ::raise(SIGTERM);
    });
    dlg.StartCheck(false);  // returns once the prompt has closed
    EXPECT_TRUE(bPromptSeen);
    EXPECT_TRUE(m_pTrace->Has("exit end of session")) << m_pTrace->Text();
    EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsBusy());
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(m_server.Connections(), 0u);
}

// ---- Network back, machine awake ------------------------------------------

class Wake : public CCycleFixture
{
};

TEST_F(Wake, FailedCheckRunsAgainOnceWhenTheNetworkIsBack)
{
    // The first check meets a server that is not ready; the second one is
    // the check after the network came back.
    m_server.Line("-ERR not now").Expect("quit").WaitClose().Accept();
    ScriptCheck({"a", "b"});
    StartServer();
    CStoredForm form;
    form.seenIds = {"a", "b"};
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    dlg.StartCheck(false);
    ASSERT_TRUE(WaitForCheckEnd());
    EXPECT_FALSE(CCheckerDlgTestAccess::LastCheckOk(dlg));

    CCheckerDlgTestAccess::Wake(dlg, CWakeWatcher::EWake::NetworkBack);
    CCheckerDlgTestAccess::Wake(dlg, CWakeWatcher::EWake::Resumed);  // the same check
    ASSERT_TRUE(CCheckerDlgTestAccess::Checker(dlg).IsWakeCheckPending());
    EXPECT_LE(CMailCheckerTestAccess::WakeCheckDelayMs(CCheckerDlgTestAccess::Checker(dlg)), 10000);
    CCheckerDlgTestAccess::FireWakeCheck(dlg);
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsWakeCheckPending());
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return CCheckerDlgTestAccess::LastCheckOk(dlg) && !CCheckerDlgTestAccess::Checker(dlg).IsBusy(); },
        5000));
    EXPECT_EQ(m_server.Connections(), 2u);

    // That check went well and the next is not due: a later wake adds nothing.
    CCheckerDlgTestAccess::Wake(dlg, CWakeWatcher::EWake::NetworkBack);
    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(dlg).IsWakeCheckPending());
}

TEST_F(Wake, CheckDueWhileAsleepRunsOnResume)
{
    struct CCase
    {
        const char* pszName;
        bool bValidForm;
        std::int64_t nAgoMs;  // since the last check and the periodic timer's start
        bool bExpectCheck;
    };
    const std::int64_t nInterval = 5 * 60000;
    const CCase cases[] = {
        {"an interval asleep", true, nInterval, true},
        {"a day asleep", true, 24 * 3600 * 1000LL, true},
        {"a short nap", true, nInterval / 2, false},
        {"no periodic checks", false, nInterval * 2, false},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CStoredForm form;
        form.strAccount = c.bValidForm ? "ann" : "";
        form.nInterval = 5;
        Store(form);
        CCheckerDlg& dlg = Open();
        const std::int64_t nThen = BootClockMs() - c.nAgoMs;
        CCheckerDlgTestAccess::SetCheckClocks(dlg, nThen);
        CCheckerDlgTestAccess::Wake(dlg, CWakeWatcher::EWake::Resumed);
        EXPECT_EQ(CCheckerDlgTestAccess::Checker(dlg).IsWakeCheckPending(), c.bExpectCheck);
        m_pDlg.reset();
    }
}
