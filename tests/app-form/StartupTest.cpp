// Start-up: the window opened on an empty store and on stored settings, the
// timers it starts, and the "-m" rule of the command line.
#include "CFormTestSupport.h"

#include "app/CCheckerApp.h"
#include "app/CCommandLine.h"
#include "fixtures/StoredRecord.h"
#include "res/resource.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

using StartupTest = CFormTest;

namespace
{

// Settings as an earlier run left them.
void StoreSettings(const std::function<void(CSettingsRecord&)>& fnSet)
{
    StoreRecord(fnSet);
}

}  // namespace

TEST_F(StartupTest, EmptyStoreShowsTheDefaultsAndStartsNoCheck)
{
    auto pDlg = OpenForm(false);

    EXPECT_EQ(pDlg->GetDlgItemText(IDC_SERVER), VELMORA_TEST_DEFAULT_SERVER);
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_ACCOUNT), "");
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_PASSWORD), "");
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_INTERVAL), "5");
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_REMEMBER_PASSWORD), BST_UNCHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_START_WITH_WINDOWS), BST_UNCHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_PLAY_SOUND), BST_CHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_USE_DEFAULT_SOUND), BST_CHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_START_MAIL_CLIENT), BST_UNCHECKED);
    EXPECT_FALSE(pDlg->GetDlgItem(IDC_CHOOSE_SOUND)->isEnabled());
    EXPECT_TRUE(pDlg->GetDlgItem(IDC_CHOOSE_MAIL_CLIENT)->isEnabled());
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_CA_FILE), "");

    EXPECT_FALSE(CCheckerDlgTestAccess::Checker(*pDlg).IsIntervalRunning());  // the account is empty
    EXPECT_EQ(pDlg->Timers().Period(TIMER_STARTUP), 500);
    EXPECT_EQ(pDlg->focusWidget(), pDlg->GetDlgItem(IDC_ACCOUNT));
    EXPECT_TRUE(pDlg->isVisible());
    EXPECT_EQ(pDlg->windowTitle(), "Velmora");
    EXPECT_FALSE(CCheckerDlgTestAccess::IsStartHidden(*pDlg));
    // The icon comes once the window is on screen, for it and for the
    // program's other windows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pDlg->windowIcon().isNull(); }, 5000));
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), pDlg->windowIcon().cacheKey());
}

TEST_F(StartupTest, StoredSettingsFillTheFormAndStartTheCheckTimer)
{
    StoreSettings([](CSettingsRecord& s) {
        s.account.strServer = "pop.example.org";
        s.account.strAccount = "ann";
        s.account.strPassword = "pw";
        s.account.bRememberPassword = true;
        s.nIntervalMinutes = 12;
        s.bUseDefaultSound = false;
        s.strSoundFile = "/tmp/chime.wav";
        s.bStartMailClient = true;
        s.strMailProgram = "/usr/bin/mutt";
        s.bPlaySound = false;
    });
    auto pDlg = OpenForm(false);

    EXPECT_EQ(pDlg->GetDlgItemText(IDC_SERVER), "pop.example.org");
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_ACCOUNT), "ann");
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_PASSWORD), "pw");
    EXPECT_EQ(pDlg->GetDlgItemText(IDC_INTERVAL), "12");
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_REMEMBER_PASSWORD), BST_CHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_PLAY_SOUND), BST_UNCHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_USE_DEFAULT_SOUND), BST_UNCHECKED);
    EXPECT_EQ(pDlg->IsDlgButtonChecked(IDC_START_MAIL_CLIENT), BST_CHECKED);
    EXPECT_TRUE(pDlg->GetDlgItem(IDC_CHOOSE_SOUND)->isEnabled());
    EXPECT_TRUE(pDlg->GetDlgItem(IDC_CHOOSE_MAIL_CLIENT)->isEnabled());

    EXPECT_EQ(CCheckerDlgTestAccess::Checker(*pDlg).IntervalMs(), 12 * 60000);
    EXPECT_EQ(pDlg->Timers().Period(TIMER_STARTUP), 500);
    // The silent validation pulled the controls into the members.
    EXPECT_EQ(CCheckerDlgTestAccess::Form(*pDlg).strAccount, "ann");
}

TEST_F(StartupTest, PasswordEditIsFilledOnlyWhenRemembered)
{
    struct CCase
    {
        int bRemember;
        const char* pszShown;
    };
    for (const CCase& c : {CCase{1, "pw"}, CCase{0, ""}})
    {
        SCOPED_TRACE(c.bRemember);
        StoreSettings([&](CSettingsRecord& s) {
            s.account.strAccount = "ann";
            s.account.strPassword = "pw";
            s.account.bRememberPassword = c.bRemember != 0;
        });
        auto pDlg = OpenForm();
        EXPECT_EQ(pDlg->GetDlgItemText(IDC_PASSWORD), c.pszShown);
    }
}

TEST_F(StartupTest, NotifierIsSetUpWithTheSkin)
{
    auto pDlg = OpenForm();
    const CTaskbarNotifier& notifier = CCheckerDlgTestAccess::Notifier(*pDlg);
    // Once the window is on screen: its first frame does not wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.SkinWidth() != 0; }, 5000));
    EXPECT_EQ(notifier.SkinWidth(), 220);
    EXPECT_EQ(notifier.SkinHeight(), 93);
    EXPECT_EQ(notifier.TextArea(), QRect(10, 10, 220 - 5 - 10, 93 - 5 - 10));
    EXPECT_TRUE(notifier.PlainFont().bold());
    EXPECT_FALSE(notifier.PlainFont().underline());
    EXPECT_TRUE(notifier.HotFont().underline());
    EXPECT_FALSE(notifier.isVisible());
}

TEST_F(StartupTest, TrayMenuHoldsItsCommands)
{
    auto pDlg = OpenForm();
    ASSERT_NE(CCheckerDlgTestAccess::TrayMenu(*pDlg), nullptr);
    QStringList texts;
    QStringList ids;
    for (QAction* pAction : CCheckerDlgTestAccess::TrayMenu(*pDlg)->actions())
    {
        texts << pAction->text();
        ids << (pAction->isSeparator() ? QString() : pAction->objectName());
    }
    EXPECT_EQ(texts, QStringList({"Check email now!", "Options...", "Open mail", "Show again", "", "Exit"}));
    EXPECT_EQ(ids, QStringList({"32775", "32774", "32777", "32778", "", "32772"}));
}

TEST(CommandLineTest, PicksItsOwnOptionsFromAmongQtOnes)
{
    using M = CCommandLine;
    struct CCase
    {
        std::vector<std::string> args;
        CCommandLine::EMode nMode;
        bool bHidden;
        bool bJson;
        const char* pszError;  // part of the error, for MODE_ERROR
    };
    const CCase cases[] = {
        {{"velmora"}, M::MODE_RUN, false, false, ""},
        {{"velmora", "-m"}, M::MODE_RUN, true, false, ""},
        {{"velmora", "-m", "-m"}, M::MODE_RUN, true, false, ""},
        // Qt's options, with one dash or two, their value apart or after "=".
        {{"velmora", "-platform", "offscreen", "-m"}, M::MODE_RUN, true, false, ""},
        {{"velmora", "--platform", "-m"}, M::MODE_RUN, false, false, ""},
        {{"velmora", "-style=fusion", "-reverse", "-m"}, M::MODE_RUN, true, false, ""},
        {{"velmora", "-display", ":1"}, M::MODE_RUN, false, false, ""},
        {{"velmora", "--check"}, M::MODE_CHECK, false, false, ""},
        {{"velmora", "--json", "--check"}, M::MODE_CHECK, false, true, ""},
        {{"velmora", "--check", "-platform", "offscreen", "--json"}, M::MODE_CHECK, false, true, ""},
        {{"velmora", "--version"}, M::MODE_VERSION, false, false, ""},
        {{"velmora", "--check", "--help"}, M::MODE_HELP, false, false, ""},
        {{"velmora", "-h"}, M::MODE_HELP, false, false, ""},
        {{"velmora", "-M"}, M::MODE_ERROR, false, false, "unknown option '-M'"},
        {{"velmora", "-mm"}, M::MODE_ERROR, false, false, "unknown option '-mm'"},
        {{"velmora", "--m"}, M::MODE_ERROR, false, false, "unknown option '--m'"},
        {{"velmora", "-reverse=1"}, M::MODE_ERROR, false, false, "unknown option '-reverse=1'"},
        {{"velmora", "m"}, M::MODE_ERROR, false, false, "unexpected argument 'm'"},
        {{"velmora", ""}, M::MODE_ERROR, false, false, "unexpected argument ''"},
        // An error is reported even where --help follows it.
        {{"velmora", "--bogus", "--help"}, M::MODE_ERROR, false, false, "unknown option '--bogus'"},
        {{"velmora", "--json"}, M::MODE_ERROR, false, true, "--json goes with --check"},
        {{"velmora", "--check", "-m"}, M::MODE_ERROR, true, false, "cannot be used together"},
    };
    for (const CCase& c : cases)
    {
        std::string strTrace;
        for (const std::string& strArg : c.args)
            strTrace += "[" + strArg + "]";
        SCOPED_TRACE(strTrace);
        const CCommandLine cmd = CCommandLine::Parse(c.args);
        EXPECT_EQ(cmd.m_nMode, c.nMode);
        if (c.nMode == M::MODE_ERROR)
        {
            EXPECT_NE(cmd.Error().find(c.pszError), std::string::npos) << cmd.Error();
            // One line of error, then the hint.
            EXPECT_EQ(cmd.ErrorText(), "velmora: " + cmd.Error() +
                                           "\nTry 'velmora --help' for more information.\n");
            continue;
        }
        EXPECT_EQ(cmd.m_bStartHidden, c.bHidden);
        EXPECT_EQ(cmd.m_bJson, c.bJson);
    }
}

using InitInstanceTest = CFormTest;

TEST_F(InitInstanceTest, RunsTheMainWindowWithTheCommandLine)
{
    for (const bool bHidden : {true, false})
    {
        SCOPED_TRACE(bHidden);
        CCheckerApp app;
        app.SetCommandLine(bHidden ? std::vector<std::string>{"velmora", "-m"}
                                   : std::vector<std::string>{"velmora"});
        bool bSeen = false;
        CModalDriver driver("102", [&](QWidget* pWindow) {
            auto* pDlg = dynamic_cast<CCheckerDlg*>(pWindow);
            ASSERT_NE(pDlg, nullptr);
            EXPECT_EQ(app.m_pMainWnd, pDlg);
            EXPECT_EQ(CCheckerDlgTestAccess::IsStartHidden(*pDlg), bHidden);
            // On screen from the opening, also with "-m".
            EXPECT_TRUE(pDlg->isVisible());
            bSeen = true;
            pDlg->EndDialog(IDCANCEL);
        });
        EXPECT_EQ(app.InitInstance(), FALSE);
        EXPECT_TRUE(bSeen);
        EXPECT_EQ(app.m_pMainWnd, nullptr);
    }
}

using DispatchTest = CFormTest;

TEST_F(DispatchTest, EveryWayOutEndsTheModalRun)
{
    struct CCase
    {
        const char* pszName;
        std::function<void(CCheckerDlg&)> fnLeave;
        int nResult;
    };
    const CCase cases[] = {
        {"ExitButton", [](CCheckerDlg& dlg) { dlg.GetDlgItemAs<QPushButton>(IDC_EXIT_BUTTON)->click(); }, IDCANCEL},
        {"Escape", [](CCheckerDlg& dlg) { QTest::keyClick(dlg.GetDlgItem(IDC_ACCOUNT), Qt::Key_Escape); }, IDCANCEL},
        {"CloseBox", [](CCheckerDlg& dlg) { dlg.close(); }, IDCANCEL},
        {"TrayExit",
         [](CCheckerDlg& dlg) {
             for (QAction* pAction : CCheckerDlgTestAccess::TrayMenu(dlg)->actions())
             {
                 if (pAction->objectName() == QString::number(ID_TRAY_EXIT))
                     pAction->trigger();
             }
         },
         0},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTempStore::CloseConnection();
        CCheckerDlg dlg;
        CModalDriver driver("102", [&](QWidget*) { c.fnLeave(dlg); });
        EXPECT_EQ(dlg.DoModal(), c.nResult);
        EXPECT_TRUE(driver.Ran());
        EXPECT_FALSE(dlg.isVisible());
    }
}
