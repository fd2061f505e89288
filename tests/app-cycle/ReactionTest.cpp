// What the main window makes of the session's reports: the texts, their times
// in the notifier, balloon tips, the sound and the tray icon; and the commands
// that follow a notification.
#include "CCycleFixture.h"

#include "desktop/CTaskList.h"
#include "fixtures/CDesktopFolders.h"
#include "platform/CTrayIcon.h"
#include "platform/CWindowMessage.h"
#include "res/resource.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace
{
enum class ECheck
{
    Automatic,  // the periodic timer
    Manual,     // "Check email now!"
};

struct CReactionCase
{
    const char* pszName;
    ECheck eCheck;
    bool bInTray;
    std::vector<std::string> seenIds;  // the register before the check
    std::vector<std::string> mailbox;  // unique ids on the server
    std::string strHeader;             // the TOP reply of the newest new message; empty: a default one
    bool bPassRefused;
    std::vector<std::string> expected;        // trace lines, in this order
    std::vector<std::string> absentPrefixes;  // trace lines that must not come
    std::string strNotifyText;                // m_strNotifyText afterwards
    bool bNewMailIcon;                        // icon 139 one second later
};

const std::vector<std::string> ABC = {"a", "b", "c"};
const std::vector<std::string> AB = {"a", "b"};
const std::vector<std::string> A = {"a"};
const std::vector<std::string> FIVE = {"a", "b", "c", "d", "e"};
const std::vector<std::string> NONE = {};
}  // namespace

using Reaction = CCycleFixture;

class ReactionTable : public CCycleFixture, public ::testing::WithParamInterface<CReactionCase>
{
};

TEST_P(ReactionTable, ShowsWhatTheCheckFound)
{
    const CReactionCase& c = GetParam();
    if (c.bPassRefused)
    {
        m_server.Line("+OK POP3 ready").Expect("user ann").Line("+OK");
        m_server.Expect("pass secret").Line("-ERR wrong password").Expect("quit").WaitClose();
    }
    else
    {
        std::vector<CScriptedTop> tops = TopsOfNew(c.seenIds, c.mailbox);
        if (!c.strHeader.empty() && !tops.empty())
            tops.front().strReply = c.strHeader;
        ScriptCheck(c.mailbox, tops);
    }
    StartServer();
    CStoredForm form;
    form.seenIds = c.seenIds;
    Store(form);
    CCheckerDlg& dlg = Open();
    if (c.bInTray)
        HideToTray();

    if (c.eCheck == ECheck::Manual)
        dlg.OnCommand(IDC_CHECK_NOW);
    else
        CCheckerDlgTestAccess::FireCheckTimer(dlg);
    ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();

    EXPECT_TRUE(m_pTrace->WaitForSequence(c.expected, 2000));
    for (const std::string& strPrefix : c.absentPrefixes)
        EXPECT_FALSE(m_pTrace->HasPrefix(strPrefix)) << strPrefix;
    EXPECT_EQ(CCheckerDlgTestAccess::NoticeText(dlg), c.strNotifyText);

    if (c.bNewMailIcon)
    {
        // The normal icon first, the new-mail icon a second later.
        EXPECT_EQ(dlg.Timers().Period(TIMER_NEWMAIL_ICON), 1000);
        EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_NORMAL);
        EXPECT_TRUE(m_pTrace->WaitForSequence({"tray modify 139"}, 3000));
        EXPECT_FALSE(dlg.Timers().IsTimerSet(TIMER_NEWMAIL_ICON));
        EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_NEWMAIL);
    }
    else
    {
        EXPECT_FALSE(dlg.Timers().IsTimerSet(TIMER_NEWMAIL_ICON));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, ReactionTable,
    ::testing::Values(
        CReactionCase{"AutomaticNoneNewShowsNothing", ECheck::Automatic, true, ABC, ABC, "", false,
                      {"event 7", "event 1", "tray modify 133"}, {"notify ", "sound ", "balloon "}, "", false},
        CReactionCase{"ManualFiveNoneNewCountsThem", ECheck::Manual, true, FIVE, FIVE, "", false,
                      {"event 7", "event 1", "tray modify 133", "notify 600 6000 200 You have 5 messages."},
                      {"balloon ", "sound "}, "You have 5 messages.", false},
        CReactionCase{"AutomaticTwoNewListsThem", ECheck::Automatic, true, A, ABC, "", false,
                      {"event 7", "event 1", "sound failed",
                       "notify 600 6000 200 You got 2 new messages.\\nSender c \xE2\x80\x94 Subject c"
                       "\\nSender b \xE2\x80\x94 Subject b"},
                      {"balloon "}, "You got 2 new messages.", true},
        CReactionCase{"ExactlyOneNewShowsSenderAndSubject", ECheck::Automatic, true, A, AB,
                      HeaderWith("From:Ann", "Subject:Hello"), false,
                      {"event 7", "event 1", "notify 600 6000 200 You got a new message from Ann\\nHello"},
                      {"balloon ", "notify 200 "}, "You got a new message from Ann\nHello", true},
        CReactionCase{"OneNewWithoutSubjectEndsWithTheLineFeed", ECheck::Automatic, true, A, AB,
                      HeaderWith("From:Ann", ""), false,
                      {"event 7", "notify 600 6000 200 You got a new message from Ann\\n"}, {},
                      "You got a new message from Ann\n", true},
        CReactionCase{"ManualOneNewInTheTrayShowsOnlyTheNewMail", ECheck::Manual, true, A, AB,
                      HeaderWith("From: =?iso-8859-1?Q?Jos=E9?= <jose@example.com>", "Subject:  Hello "), false,
                      {"event 7", "event 1",
                       "notify 600 6000 200 You got a new message from Jos\xC3\xA9 <jose@example.com>\\nHello"},
                      {"balloon ", "notify 200 "}, "You got a new message from Jos\xC3\xA9 <jose@example.com>\nHello",
                       true},
        CReactionCase{"ManualEmptyMailboxFromTheWindow", ECheck::Manual, false, NONE, NONE, "", false,
                      {"event 1", "balloon 1000 No new messages."}, {"notify ", "tray "}, "", false},
        CReactionCase{"ManualPassRefusedInTheTray", ECheck::Manual, true, NONE, NONE, "", true,
                      {"event 1", "notify 200 3000 200 Error from the server: wrong password", "tray modify 140"},
                      {"event 7", "sound "}, "Error from the server: wrong password", false},
        // One failed automatic check is told by the tray icon alone.
        CReactionCase{"AutomaticPassRefusedMarksTheTray", ECheck::Automatic, true, NONE, NONE, "", true,
                      {"event 1", "tray modify 140"}, {"notify ", "balloon "}, "", false}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Five new: each listed, the newest first. Seven new: five fetched, and
// "and N more" for every one without a line of its own. The notifier keeps
// its skin; the lines are as many as its text area holds.
class NewMailList : public CCycleFixture, public ::testing::WithParamInterface<int>
{
};

TEST_P(NewMailList, ListsTheNewestUnderTheCountAsFarAsTheyFit)
{
    const int nNew = GetParam();
    std::vector<std::string> mailbox = {"old"};
    for (int i = 1; i <= nNew; ++i)
        mailbox.push_back("n" + std::to_string(i));
    CCheckerDlg& dlg = OpenOnMailbox({"old"}, mailbox, true);
    CTaskbarNotifier& notifier = CCheckerDlgTestAccess::Notifier(dlg);
    CCheckerDlgTestAccess::FireCheckTimer(dlg);
    ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();

    const std::string strHeading = "You got " + std::to_string(nNew) + " new messages.";
    EXPECT_EQ(CCheckerDlgTestAccess::NoticeText(dlg), strHeading);
    ASSERT_EQ(CCheckerDlgTestAccess::LastOutcome(dlg).vecNew.size(), 5u);
    const std::vector<std::string>& lines = CCheckerDlgTestAccess::NoticeLines(dlg);
    const int nRoom = notifier.ListRoom(strHeading);
    ASSERT_GE(nRoom, 4);
    EXPECT_LE(static_cast<int>(lines.size()), nRoom);
    const bool bAllListed = nNew <= nRoom && nNew <= 5;
    const std::size_t nListed = bAllListed ? lines.size() : lines.size() - 1;
    if (bAllListed)
        EXPECT_EQ(nListed, static_cast<std::size_t>(nNew));
    else
        EXPECT_EQ(lines.back(), "and " + std::to_string(nNew - static_cast<int>(nListed)) + " more");
    for (std::size_t i = 0; i < nListed; ++i)
    {
        const std::string strId = "n" + std::to_string(nNew - static_cast<int>(i));
        EXPECT_EQ(lines[i], "Sender " + strId + " \xE2\x80\x94 Subject " + strId);
    }
    EXPECT_EQ(notifier.Note(), strHeading);
    EXPECT_EQ(notifier.NoteList(), lines);
    // The list is drawn within the skin, which keeps its size.
    EXPECT_EQ(QSize(notifier.SkinWidth(), notifier.SkinHeight()), QSize(220, 93));

    // "Show again" shows the list again, also after another notice.
    notifier.Popup("something else", 200, 3000, 200);
    dlg.OnCommand(ID_TRAY_SHOW_AGAIN);
    EXPECT_EQ(notifier.NoteList(), lines);
}

INSTANTIATE_TEST_SUITE_P(Cycle, NewMailList, ::testing::Values(5, 7),
                         [](const auto& info) { return std::to_string(info.param) + "New"; });

namespace
{
// A mail program that notes each start in strMarker.
std::string WriteMailProgram(const std::string& strFolder, const std::string& strMarker)
{
    const std::string strPath = strFolder + "/mail-program";
    std::ofstream(strPath) << "#!/bin/sh\necho started >> '" << strMarker << "'\n";
    ::chmod(strPath.c_str(), 0700);
    return strPath;
}

int CountStarts(const std::string& strMarker)
{
    std::ifstream file(strMarker);
    int nCount = 0;
    for (std::string strLine; std::getline(file, strLine);)
        ++nCount;
    return nCount;
}
}  // namespace

namespace
{
const std::string NO_SOUND_LINE = "No sound: the sound server cannot be reached.";

int CountTipLines(const std::string& strTip, const std::string& strLine)
{
    int nCount = 0;
    std::size_t nStart = 0;
    for (;;)
    {
        const std::size_t nEnd = strTip.find('\n', nStart);
        if (strTip.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart) == strLine)
            ++nCount;
        if (nEnd == std::string::npos)
            return nCount;
        nStart = nEnd + 1;
    }
}
}  // namespace

TEST_F(Reaction, WithoutASoundServerTheTooltipSaysSoAndNoBoxOpens)
{
    // No sound server in these tests: the sound of each of two checks with
    // new mail cannot play. The tooltip says it once; nothing modal opens.
    ScriptCheck(AB, TopsOfNew(A, AB));
    m_server.Accept();
    ScriptCheck(ABC, TopsOfNew(AB, ABC));
    StartServer();
    CStoredForm form;
    form.seenIds = A;
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    EXPECT_EQ(CountTipLines(CCheckerDlgTestAccess::TrayRecord(dlg).strTip, NO_SOUND_LINE), 0);

    for (int nCheck = 1; nCheck <= 2; ++nCheck)
    {
        SCOPED_TRACE(nCheck);
        m_pTrace->Clear();
        CCheckerDlgTestAccess::FireCheckTimer(dlg);
        ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
        ASSERT_TRUE(m_pTrace->WaitForSequence({"sound failed"})) << m_pTrace->Text();
        ASSERT_TRUE(WaitForQueuedWork());
        EXPECT_EQ(ModalsSeen(), 0);
        EXPECT_EQ(CountTipLines(CCheckerDlgTestAccess::TrayRecord(dlg).strTip, NO_SOUND_LINE), 1)
            << CCheckerDlgTestAccess::TrayRecord(dlg).strTip;
    }
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    // The new-mail mark comes a second later all the same, with the line.
    EXPECT_TRUE(m_pTrace->WaitForSequence({"tray modify 139"}, 3000));
    EXPECT_EQ(CountTipLines(CCheckerDlgTestAccess::TrayRecord(dlg).strTip, NO_SOUND_LINE), 1);
}

TEST_F(Reaction, AMissingSoundResourceFails)
{
    EXPECT_EQ(PlayBuiltInSound("NO_SUCH_SOUND"), ESoundResult::Unplayable);
    EXPECT_TRUE(m_pTrace->Has("sound failed"));
}

// "On new email": the sound goes with new mail, and with nothing else a
// check shows or does.
struct CSoundWhenCase
{
    const char* pszName;
    ECheck eCheck;
    bool bStartup;                     // the start-up step of a "-m" start
    std::vector<std::string> seenIds;  // the register before the check
    std::vector<std::string> mailbox;
    bool bSound;
};

class SoundWhen : public CCycleFixture, public ::testing::WithParamInterface<CSoundWhenCase>
{
};

TEST_P(SoundWhen, OnlyNewMailPlaysIt)
{
    const CSoundWhenCase& c = GetParam();
    ScriptCheck(c.mailbox, TopsOfNew(c.seenIds, c.mailbox));
    StartServer();
    CStoredForm form;
    form.seenIds = c.seenIds;
    Store(form);
    CCheckerDlg& dlg = Open(c.bStartup, c.bStartup);
    if (!c.bStartup)
    {
        HideToTray();
        if (c.eCheck == ECheck::Manual)
            dlg.OnCommand(IDC_CHECK_NOW);
        else
            CCheckerDlgTestAccess::FireCheckTimer(dlg);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pTrace->HasPrefix("notify 600 6000 200 "); }, 10000))
        << m_pTrace->Text();
    ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_EQ(m_pTrace->HasPrefix("sound "), c.bSound) << m_pTrace->Text();
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, SoundWhen,
    ::testing::Values(CSoundWhenCase{"ManualNoneNew", ECheck::Manual, false, ABC, ABC, false},
                      CSoundWhenCase{"ManualTwoNew", ECheck::Manual, false, A, ABC, true},
                      CSoundWhenCase{"AutomaticOneNew", ECheck::Automatic, false, A, AB, true},
                      // The first check of a "-m" start counts the mailbox.
                      CSoundWhenCase{"StartupNoneNew", ECheck::Automatic, true, AB, AB, false},
                      CSoundWhenCase{"StartupOneNew", ECheck::Automatic, true, A, AB, true}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct CSoundChoiceCase
{
    const char* pszName;
    int bPlaySound;
    std::string strSoundFile;
    int bUseDefaultSound;
    std::string strExpected;  // the first sound line, empty for none
};

class SoundChoice : public CCycleFixture, public ::testing::WithParamInterface<CSoundChoiceCase>
{
};

TEST_P(SoundChoice, FollowsTheFormAndTheSoundFile)
{
    const CSoundChoiceCase& c = GetParam();
    ScriptCheck(AB, TopsOfNew(A, AB));
    StartServer();
    CStoredForm form;
    form.seenIds = A;
    form.bPlaySound = c.bPlaySound;
    form.strSoundFile = c.strSoundFile;
    form.bUseDefaultSound = c.bUseDefaultSound;
    Store(form);
    CCheckerDlg& dlg = Open();
    dlg.StartCheck(true);
    ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
    ASSERT_TRUE(m_pTrace->WaitForSequence({"notify 600 6000 200 You got a new message from Sender b <b@example.com>"
                                           "\\nSubject b"}))
        << m_pTrace->Text();
    std::string strFirst;
    for (const std::string& strLine : m_pTrace->Lines())
        if (strFirst.empty() && strLine.rfind("sound ", 0) == 0)
            strFirst = strLine;
    EXPECT_EQ(strFirst, c.strExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, SoundChoice,
    ::testing::Values(CSoundChoiceCase{"Off", 0, "", 1, ""},
                      // No file and "Use default sound" clear: the built-in sound all the same.
                      CSoundChoiceCase{"NoFileBuiltIn", 1, "", 0, "sound failed"},
                      CSoundChoiceCase{"DefaultOverFile", 1, "/tmp/chime.wav", 1, "sound failed"},
                      CSoundChoiceCase{"File", 1, "/tmp/chime.wav", 0, "sound file /tmp/chime.wav"}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct CMailCommandCase
{
    const char* pszName;
    bool bMailProgram;
    unsigned nCommand;  // 0: a click on the notifier
    bool bExpectStart;
    bool bExpectShown;  // the window comes back ("Open mail" without a program)
    // The desktop names a default mail program (started without an address).
    bool bDesktopDefault = false;
};

class MailCommand : public CCycleFixture, public ::testing::WithParamInterface<CMailCommandCase>
{
};

TEST_P(MailCommand, OpensTheMailProgramOrTheOptions)
{
    const CMailCommandCase& c = GetParam();
    const std::string strMarker = m_store.GetFolder() + "/started";
    CDesktopFolders desktop;
    CStoredForm form;
    if (c.bMailProgram)
        form.strMailProgram = WriteMailProgram(m_store.GetFolder(), strMarker);
    if (c.bDesktopDefault)
    {
        const std::string strProgram =
            CDesktopFolders::WriteRecordingProgram(desktop.Folder(), "desktop-mailer", strMarker);
        desktop.WriteEntry("mailer.desktop",
                           "[Desktop Entry]\nType=Application\nName=Mailer\nExec=" + strProgram + " %u\n");
        CDesktopFolders::WriteMailDefault(desktop.ConfigHome(), "mimeapps.list", "mailer.desktop");
    }
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    dlg.SetTimer(TIMER_NEWMAIL_ICON, 1000);

    if (c.nCommand == 0)
    {
        PostWindowMessage(&dlg, WM_NOTIFIER_CLICKED, 0, 0);
    }
    else
    {
        for (QAction* pAction : CCheckerDlgTestAccess::TrayMenu(dlg)->actions())
            if (pAction->objectName() == QString::number(c.nCommand))
                pAction->trigger();
    }
    (void)QTest::qWaitFor([&] { return m_pTrace->HasPrefix("open ") || dlg.isVisible(); }, 2000);
    // Every way kills the pending new-mail icon.
    EXPECT_FALSE(dlg.Timers().IsTimerSet(TIMER_NEWMAIL_ICON));
    if (c.bExpectStart)
    {
        const bool bDesktops = c.bDesktopDefault && !c.bMailProgram;
        EXPECT_TRUE(m_pTrace->Has(bDesktops ? "open desktop mailer.desktop" : "open " + form.strMailProgram))
            << m_pTrace->Text();
        EXPECT_TRUE(QTest::qWaitFor([&] { return CountStarts(strMarker) == 1; }, 5000));
        // The application, not a new message: no address reaches it.
        EXPECT_EQ(CTempStore::ReadFile(strMarker), bDesktops ? "0\n" : "started\n");
    }
    else
    {
        EXPECT_FALSE(m_pTrace->HasPrefix("open "));
    }
    EXPECT_EQ(dlg.isVisible(), c.bExpectShown);
    EXPECT_EQ(!CCheckerDlgTestAccess::IsTrayIconAdded(dlg), c.bExpectShown);
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, MailCommand,
    ::testing::Values(CMailCommandCase{"ClickWithProgram", true, 0, true, false},
                      CMailCommandCase{"ClickWithoutProgram", false, 0, false, false},
                      CMailCommandCase{"ClickWithTheDesktopsProgram", false, 0, true, false, true},
                      CMailCommandCase{"ChosenProgramBeforeTheDesktops", true, 0, true, false, true},
                      CMailCommandCase{"OpenMailWithProgram", true, ID_TRAY_OPEN_MAIL, true, false},
                      CMailCommandCase{"OpenMailWithTheDesktopsProgram", false, ID_TRAY_OPEN_MAIL, true, false, true},
                      CMailCommandCase{"OpenMailWithoutProgramShowsOptions", false, ID_TRAY_OPEN_MAIL, false,
                                       true}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(Reaction, NewMailOpensTheMailProgramWhenStartEmailClientIsChecked)
{
    const std::string strMarker = m_store.GetFolder() + "/started";
    ScriptCheck(ABC, TopsOfNew(A, ABC));
    m_server.Accept();
    ScriptCheck(ABC);
    StartServer();
    CStoredForm form;
    form.seenIds = A;
    form.strMailProgram = WriteMailProgram(m_store.GetFolder(), strMarker);
    form.bStartMailClient = 1;
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();

    CCheckerDlgTestAccess::FireCheckTimer(dlg);
    ASSERT_TRUE(m_server.WaitClientClosed(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CountStarts(strMarker) == 1; }, 5000));
    // The new-mail icon still follows.
    EXPECT_TRUE(m_pTrace->WaitForSequence({"tray modify 139"}, 3000));

    // Nothing new this time: the program is not started again.
    CCheckerDlgTestAccess::FireCheckTimer(dlg);
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    ASSERT_TRUE(WaitForCheckEnd());
    const auto lines = m_pTrace->Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "open " + form.strMailProgram), 1);
}

// The mail program starts while the check's connection is still open: it must
// inherit none of the program's descriptors, the POP3 socket least of all, or
// it would hold the connection for as long as it runs.
TEST_F(Reaction, TheMailProgramInheritsNoSocket)
{
    const std::string strList = m_store.GetFolder() + "/descriptors";
    const std::string strProgram = m_store.GetFolder() + "/list-descriptors";
    // The shell's own descriptors, as the started program holds them.
    std::ofstream(strProgram) << "#!/bin/sh\nls -l /proc/$$/fd > '" << strList << ".new'\nmv '" << strList
                              << ".new' '" << strList << "'\n";
    ::chmod(strProgram.c_str(), 0700);
    ScriptCheck(ABC, TopsOfNew(A, ABC));
    StartServer();
    CStoredForm form;
    form.seenIds = A;
    form.strMailProgram = strProgram;
    form.bStartMailClient = 1;
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();

    CCheckerDlgTestAccess::FireCheckTimer(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(strList); }, 5000));
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    const std::string strDescriptors = CTempStore::ReadFile(strList);
    // 0, 1 and 2 at least: the listing worked.
    EXPECT_NE(strDescriptors.find(" 2 -> "), std::string::npos) << strDescriptors;
    EXPECT_EQ(strDescriptors.find("socket:"), std::string::npos) << strDescriptors;
}

TEST_F(Reaction, OptionsWithinTheSecondKeepsTheNewMailIconAway)
{
    CCheckerDlg& dlg = OpenOnMailbox(A, ABC, true);
    CCheckerDlgTestAccess::FireCheckTimer(dlg);
    ASSERT_TRUE(WaitForCheckEnd());
    ASSERT_TRUE(dlg.Timers().IsTimerSet(TIMER_NEWMAIL_ICON));

    dlg.OnOptions();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(CCheckerDlgTestAccess::IsTrayIconAdded(dlg));
    EXPECT_FALSE(dlg.Timers().IsTimerSet(TIMER_NEWMAIL_ICON));
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_NORMAL);
}

TEST_F(Reaction, EveryCheckShowsTheSameTwoTrayIcons)
{
    // The tray draws its icon through the global pixmap cache, under keys of
    // the icon's own pixmaps: an icon loaded anew at every change of the tray
    // would add one entry a check for the whole of the run.
    constexpr int CHECKS = 3;
    CCheckerDlg& dlg = OpenOnMailbox(A, ABC, true, CHECKS, 0);

    std::map<unsigned, std::set<qint64>> keys;
    const CTrayIconData& tray = CCheckerDlgTestAccess::TrayRecord(dlg);
    keys[tray.nIconRes].insert(tray.icon.cacheKey());
    for (int i = 0; i < CHECKS; ++i)
    {
        CCheckerDlgTestAccess::FireCheckTimer(dlg);
        ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
        keys[tray.nIconRes].insert(tray.icon.cacheKey());
        CCheckerDlgTestAccess::FireTimer(dlg, TIMER_NEWMAIL_ICON);
        keys[tray.nIconRes].insert(tray.icon.cacheKey());
    }
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[IDI_TRAY_NORMAL].size(), 1u);
    EXPECT_EQ(keys[IDI_TRAY_NEWMAIL].size(), 1u);
    EXPECT_FALSE(CCheckerDlgTestAccess::TrayRecord(dlg).icon.isNull());
}

TEST_F(Reaction, ChecksLeaveNoObjectsOrWindowsBehind)
{
    // Each check from the tray menu: a connection, the notifier with the
    // count, the icon back to normal. What one check leaves must be all that
    // the next ones leave: the window's children, the application's and the
    // top-level windows stay as many.
    constexpr int CHECKS = 4;
    CCheckerDlg& dlg = OpenOnMailbox(ABC, ABC, true, CHECKS, 0);

    struct CCounts
    {
        qsizetype nDialogChildren, nAppChildren, nTopLevel;
    };
    const auto Counts = [&] {
        QTest::qWait(0);  // deferred deletions
        return CCounts{dlg.findChildren<QObject*>().size(), QCoreApplication::instance()->children().size(),
                       QApplication::topLevelWidgets().size()};
    };
    std::optional<CCounts> first;
    for (int i = 0; i < CHECKS; ++i)
    {
        dlg.OnCommand(ID_TRAY_CHECK_NOW);
        ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
        if (!first)
            first = Counts();
    }
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    const CCounts last = Counts();
    EXPECT_EQ(last.nDialogChildren, first->nDialogChildren);
    EXPECT_EQ(last.nAppChildren, first->nAppChildren);
    EXPECT_EQ(last.nTopLevel, first->nTopLevel);
    const auto lines = m_pTrace->Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "notify 600 6000 200 You have 3 messages."), CHECKS);
}

TEST_F(Reaction, ShowAgainBeforeAnyNotificationSlidesInEmpty)
{
    Store({});
    CCheckerDlg& dlg = Open();
    HideToTray();
    dlg.OnCommand(ID_TRAY_SHOW_AGAIN);
    EXPECT_TRUE(m_pTrace->Has("notify 200 6000 200 "));
    EXPECT_EQ(CCheckerDlgTestAccess::Notifier(dlg).Note(), "");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return CCheckerDlgTestAccess::Notifier(dlg).Phase() != CTaskbarNotifier::PHASE_HIDDEN; }, 2000));
}

TEST_F(Reaction, ShowAgainRepeatsTheLastText)
{
    CCheckerDlg& dlg = OpenOnMailbox(ABC, ABC, true);
    dlg.OnCommand(IDC_CHECK_NOW);
    ASSERT_TRUE(WaitForCheckEnd());
    dlg.OnCommand(ID_TRAY_SHOW_AGAIN);
    EXPECT_TRUE(m_pTrace->WaitForSequence(
        {"notify 600 6000 200 You have 3 messages.", "notify 200 6000 200 You have 3 messages."}));
}

TEST_F(Reaction, WithoutATrayAManualCheckReportsWhereTheWindowIs)
{
    // No balloon can point at a button of a minimized window: it reports in
    // the notifier. A window left shown reports as the form does, at its button.
    const struct
    {
        const char* pszName;
        bool bStartHidden;  // as the start-up step of "-m" hides, rather than "OK"
        const char* pszReport;
        const char* pszNotExpected;
    } cases[] = {
        {"minimized into the task list", true, "notify 200 3000 200 No new messages.", "balloon "},
        {"left shown", false, "balloon 1000 No new messages.", "notify "},
    };
    CTrayIcon::SetTrayAvailableForTest(false);
    CTaskList::SetAvailableForTest(true);
    ScriptCheck(NONE);
    m_server.Accept();
    ScriptCheck(NONE);
    StartServer();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_pTrace.reset();
        m_pTrace = std::make_unique<CTraceRecorder>();
        Store({});
        CCheckerDlg& dlg = Open();
        if (c.bStartHidden)
            CCheckerDlgTestAccess::HideToTray(dlg);
        else
            dlg.OnCommand(IDC_OK_BUTTON);
        ASSERT_EQ(dlg.isMinimized(), c.bStartHidden);
        dlg.OnCommand(IDC_CHECK_NOW);
        ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
        EXPECT_TRUE(m_pTrace->WaitForSequence({"event 1", c.pszReport}));
        EXPECT_FALSE(m_pTrace->HasPrefix(c.pszNotExpected));
        m_pDlg.reset();
    }
}

TEST_F(Reaction, AMailProgramNamedWithoutItsFolderIsFoundOnThePath)
{
    const std::string strMarker = m_store.GetFolder() + "/started";
    WriteMailProgram(m_store.GetFolder(), strMarker);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(m_store.GetFolder()) + ":" + oldPath);
    CStoredForm form;
    form.strMailProgram = "mail-program";
    Store(form);
    CCheckerDlg& dlg = Open();
    dlg.OnCommand(ID_TRAY_OPEN_MAIL);
    qputenv("PATH", oldPath);
    EXPECT_TRUE(m_pTrace->Has("open mail-program"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return CountStarts(strMarker) == 1; }, 5000));
}
