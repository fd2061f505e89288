// What a desktop user meets around the checks: the close box that leaves the
// program running, the clear-text warning where the user still looks, the
// tray's account of the mailbox the form names, the new-mail mark that
// survives the form, and a long sender in the notifier.
#include "CCycleFixture.h"

#include "desktop/CTaskList.h"
#include "fixtures/StoredRecord.h"
#include "platform/CTrayIcon.h"
#include "platform/CWindowMessage.h"
#include "popups/CBalloonTip.h"
#include "res/resource.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <sys/stat.h>

namespace
{
const std::vector<std::string> A = {"a"};
const std::vector<std::string> AB = {"a", "b"};
const std::string TRAY_NOTICE = "notify 200 8000 200 Velmora keeps running in the tray. Use Exit to quit.";

class DesktopUser : public CCycleFixture
{
protected:
    int CountLines(const std::string& strLine) const
    {
        const auto lines = m_pTrace->Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), strLine));
    }

    void TypeInto(int nId, const std::string& strText)
    {
        m_pDlg->GetDlgItemAs<QLineEdit>(nId)->setText(QString::fromStdString(strText));
    }
};
}  // namespace

// ---- The close box -------------------------------------------------------------

TEST_F(DesktopUser, TheCloseBoxSendsTheWindowIntoTheTrayAndTellsItOnce)
{
    Store({});
    CCheckerDlg& dlg = Open();
    ASSERT_FALSE(StoredRecord().bCloseNoticeShown);
    // An edit not confirmed with "OK".
    TypeInto(IDC_ACCOUNT, "carol");

    dlg.close();
    // The program runs on in the tray, the form unstored; the checks go on.
    EXPECT_TRUE(dlg.isHidden());
    EXPECT_TRUE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_FALSE(m_pTrace->Has("tray delete"));
    EXPECT_TRUE(CCheckerDlgTestAccess::Checker(dlg).IsIntervalRunning());
    EXPECT_EQ(StoredAccount(), "ann");
    EXPECT_EQ(CountLines(TRAY_NOTICE), 1) << m_pTrace->Text();
    EXPECT_TRUE(StoredRecord().bCloseNoticeShown);

    // Back from the tray and closed again: nothing more is said, also in
    // the next run.
    dlg.OnOptions();
    EXPECT_EQ(dlg.GetDlgItemText(IDC_ACCOUNT), "carol");
    dlg.close();
    EXPECT_TRUE(dlg.isHidden());
    m_pDlg.reset();
    CCheckerDlg& next = Open();
    next.close();
    EXPECT_TRUE(next.isHidden());
    EXPECT_EQ(CountLines(TRAY_NOTICE), 1) << m_pTrace->Text();

    // The tray's "Exit" ends the program, storing the form as before.
    for (QAction* pAction : CCheckerDlgTestAccess::TrayMenu(next)->actions())
        if (pAction->objectName() == QString::number(ID_TRAY_EXIT))
            pAction->trigger();
    EXPECT_TRUE(m_pTrace->Has("tray delete"));
}

TEST_F(DesktopUser, WithoutATrayTheCloseBoxMinimizesIntoTheTaskList)
{
    CTrayIcon::SetTrayAvailableForTest(false);
    CTaskList::SetAvailableForTest(true);
    Store({});
    CCheckerDlg& dlg = Open();
    dlg.close();
    EXPECT_TRUE(dlg.isMinimized());
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_TRUE(m_pTrace->Has("notify 200 8000 200 Velmora keeps running in the task list. Use Exit to quit."))
        << m_pTrace->Text();
}

TEST_F(DesktopUser, TheNoticeOfTheCloseBoxIsNoNewsOfMail)
{
    // A click on it opens no mail program, and "Show again" shows the last
    // news of mail, not it.
    const std::string strMarker = m_store.GetFolder() + "/started";
    CStoredForm form;
    form.strMailProgram = m_store.GetFolder() + "/mail-program";
    CTempStore::WriteFile(form.strMailProgram, "#!/bin/sh\necho started >> '" + strMarker + "'\n");
    ::chmod(form.strMailProgram.c_str(), 0700);
    form.seenIds = A;
    ScriptCheck(AB, TopsOfNew(A, AB));
    StartServer();
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    dlg.StartCheck(true);
    ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
    const std::string strMailNotice = CCheckerDlgTestAccess::NoticeText(dlg);
    ASSERT_EQ(strMailNotice.rfind("You got a new message from Sender b", 0), 0u) << strMailNotice;

    dlg.OnOptions();
    dlg.close();
    ASSERT_EQ(CountLines(TRAY_NOTICE), 1) << m_pTrace->Text();
    PostWindowMessage(&dlg, WM_NOTIFIER_CLICKED, 0, 0);
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_FALSE(m_pTrace->HasPrefix("open ")) << m_pTrace->Text();
    dlg.OnCommand(ID_TRAY_SHOW_AGAIN);
    EXPECT_EQ(CCheckerDlgTestAccess::Notifier(dlg).Note(), strMailNotice);
}

// ---- The clear-text warning -----------------------------------------------------

TEST_F(DesktopUser, TheClearTextWarningFollowsTheFormIntoTheTray)
{
    Store({});
    CCheckerDlg& dlg = Open();
    TypeInto(IDC_SERVER, "pop.example.org");
    dlg.GetDlgItemAs<QComboBox>(IDC_SECURITY)->setCurrentIndex(SECURITY_ITEM_NONE);
    dlg.OnCommand(IDC_OK_BUTTON);
    ASSERT_TRUE(dlg.isHidden());
    // Not a balloon at a list no longer on screen: a notice.
    EXPECT_FALSE(CBalloonTip::IsShowing());
    EXPECT_TRUE(m_pTrace->Has("notify 200 8000 200 The password will be sent unencrypted.")) << m_pTrace->Text();
}

// ---- The tray's account of the checks --------------------------------------------

TEST_F(DesktopUser, AnotherServerDropsTheTraysAccountOfTheLastOne)
{
    CCheckerDlg& dlg = OpenOnMailbox(A, AB, true, 1, 0);
    dlg.StartCheck(false);
    ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
    const std::string strTip = CCheckerDlgTestAccess::TrayRecord(dlg).strTip;
    ASSERT_NE(strTip.find("Sender b"), std::string::npos) << strTip;

    // The same server again keeps it; another one starts over.
    dlg.OnOptions();
    dlg.OnCommand(IDC_OK_BUTTON);
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).strTip, strTip);
    dlg.OnOptions();
    TypeInto(IDC_SERVER, "pop.example.org");
    dlg.OnCommand(IDC_OK_BUTTON);
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).strTip, "Velmora");
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_NORMAL);
}

TEST_F(DesktopUser, NewMailFoundWhileTheFormIsShownMarksTheIconWhenItComes)
{
    CCheckerDlg& dlg = OpenOnMailbox(A, AB, false, 1, 0);
    ASSERT_TRUE(dlg.isVisible());
    dlg.OnCommand(IDC_CHECK_NOW);
    ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
    ASSERT_TRUE(m_pTrace->HasPrefix("notify ")) << m_pTrace->Text();

    dlg.OnCommand(IDC_OK_BUTTON);
    ASSERT_TRUE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_TRUE(m_pTrace->Has("tray add 139")) << m_pTrace->Text();
    // Opening the mail is what takes the mark away.
    dlg.OnOptions();
    PostWindowMessage(&dlg, WM_NOTIFIER_CLICKED, 0, 0);
    ASSERT_TRUE(WaitForQueuedWork());
    dlg.OnCommand(IDC_OK_BUTTON);
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_NORMAL);
}

// ---- A long sender -------------------------------------------------------------

TEST_F(DesktopUser, ALongSenderTakesOneLineOfTheNotifierAndTheSubjectStays)
{
    const std::string strSender = "Bartholomew Featherstonehaugh-Cholmondeley of the Department of Very Long Names";
    ScriptCheck(AB, {{2, HeaderWith("From: " + strSender + " <bart@example.com>", "Subject: Lunch")}});
    StartServer();
    CStoredForm form;
    form.seenIds = A;
    form.bPlaySound = 0;
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    dlg.StartCheck(false);
    ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();

    const CTaskbarNotifier& notifier = CCheckerDlgTestAccess::Notifier(dlg);
    const QRect rcArea = notifier.TextArea();
    const QStringList lines =
        CTaskbarNotifier::NoteLines(notifier.Note(), notifier.PlainFont(), rcArea.width(), rcArea.height());
    const QStringList heading = CTaskbarNotifier::NoteLines("You got a new message from", notifier.PlainFont(),
                                                            rcArea.width(), rcArea.height());
    // The heading's words, the sender cut on one line, the subject whole.
    ASSERT_EQ(lines.size(), heading.size() + 2) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(QChar(0x2026))) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.constLast(), "Lunch");
}
