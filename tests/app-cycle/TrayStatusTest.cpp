// How the tray tells the checks: the error icon after a failed check and the
// normal one after the next that succeeds, the tooltip with the counts, the
// time or the reason and the new mail, and the notice after three failed
// automatic checks in a row.
#include "CCycleFixture.h"

#include "platform/CTranslator.h"
#include "res/resource.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

namespace
{
const std::string REFUSED = "Error from the server: wrong password";
const std::string FAILURE_NOTICE = "notify 200 6000 200 Velmora could not check mail: " + REFUSED;

class TrayStatus : public CCycleFixture
{
protected:
    // One check whose password the server refuses.
    void ScriptRefusedCheck()
    {
        m_server.Line("+OK POP3 ready").Expect("user ann").Line("+OK");
        m_server.Expect("pass secret").Line("-ERR wrong password").Expect("quit").WaitClose();
    }

    int CountLines(const std::string& strLine) const
    {
        const auto lines = m_pTrace->Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), strLine));
    }

    // Runs check number nCheck (counted from 1) as the periodic timer does, or as
    // "Check email now!" does, and waits for its close report.
    void RunCheck(int nCheck, bool bManual = false)
    {
        if (bManual)
            m_pDlg->OnCommand(IDC_CHECK_NOW);
        else
            CCheckerDlgTestAccess::FireCheckTimer(*m_pDlg);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return CountLines("event 1") >= nCheck && !CCheckerDlgTestAccess::Checker(*m_pDlg).IsBusy(); }, 5000))
            << m_server.Verify() << m_pTrace->Text();
    }

    std::string Tip() const { return CCheckerDlgTestAccess::TrayRecord(*m_pDlg).strTip; }
};

// "Last check: HH:MM" with a time of day.
bool IsCheckTimeLine(const std::string& strLine)
{
    static const QRegularExpression s_time(QStringLiteral("^Last check: ([01]\\d|2[0-3]):[0-5]\\d$"));
    return s_time.match(QString::fromStdString(strLine)).hasMatch();
}

std::vector<std::string> TipLines(const std::string& strTip)
{
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    for (std::size_t nEnd; (nEnd = strTip.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1)
        lines.push_back(strTip.substr(nStart, nEnd - nStart));
    lines.push_back(strTip.substr(nStart));
    return lines;
}
}  // namespace

TEST_F(TrayStatus, FailedChecksMarkTheTrayUntilOneSucceeds)
{
    const std::vector<std::string> ABC = {"a", "b", "c"};
    for (int i = 0; i < 4; ++i)
    {
        ScriptRefusedCheck();
        m_server.Accept();
    }
    ScriptCheck(ABC);
    m_server.Accept();
    ScriptRefusedCheck();
    StartServer();
    CStoredForm form;
    form.seenIds = ABC;
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_NORMAL);
    EXPECT_EQ(Tip(), "Velmora");

    // One and two failures: the icon and the tooltip tell them, nothing else.
    for (int nCheck = 1; nCheck <= 2; ++nCheck)
    {
        SCOPED_TRACE(nCheck);
        RunCheck(nCheck);
        EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_ERROR);
        EXPECT_EQ(Tip(), "Velmora\nLast check failed: " + REFUSED);
        EXPECT_FALSE(m_pTrace->HasPrefix("notify ")) << m_pTrace->Text();
    }
    // The third in a row is told once in the notifier, the fourth is not.
    RunCheck(3);
    EXPECT_TRUE(m_pTrace->WaitForSequence({"tray modify 140", FAILURE_NOTICE}));
    EXPECT_EQ(CCheckerDlgTestAccess::NoticeText(dlg), "Velmora could not check mail: " + REFUSED);
    RunCheck(4);
    EXPECT_EQ(CountLines(FAILURE_NOTICE), 1) << m_pTrace->Text();

    // The mark stays while the icon is away for the options.
    dlg.OnOptions();
    HideToTray();
    EXPECT_TRUE(m_pTrace->Has("tray add 140")) << m_pTrace->Text();

    // A check that succeeds puts the normal icon back, with the counts.
    RunCheck(5);
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_NORMAL);
    auto lines = TipLines(Tip());
    ASSERT_EQ(lines.size(), 2u) << Tip();
    EXPECT_EQ(lines[0], "Velmora \xE2\x80\x94 3 messages, 0 new");
    EXPECT_TRUE(IsCheckTimeLine(lines[1])) << lines[1];

    // After it, one failure is a first one again: marked, not told.
    RunCheck(6);
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_ERROR);
    EXPECT_EQ(Tip(), "Velmora \xE2\x80\x94 3 messages, 0 new\nLast check failed: " + REFUSED);
    EXPECT_EQ(CountLines(FAILURE_NOTICE), 1);
}

TEST_F(TrayStatus, ManualChecksReportTheirFailureAndAreNotCounted)
{
    for (int i = 0; i < 5; ++i)
    {
        ScriptRefusedCheck();
        if (i < 4)
            m_server.Accept();
    }
    StartServer();
    Store(CStoredForm{});
    CCheckerDlg& dlg = Open();
    HideToTray();

    // Two automatic failures, two manual ones (each reported at once as a
    // check asked for is), then a third automatic one: the run is three.
    RunCheck(1);
    RunCheck(2);
    RunCheck(3, true);
    RunCheck(4, true);
    EXPECT_EQ(CountLines("notify 200 3000 200 " + REFUSED), 2) << m_pTrace->Text();
    EXPECT_EQ(CountLines(FAILURE_NOTICE), 0);
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_ERROR);
    RunCheck(5);
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    EXPECT_EQ(CountLines(FAILURE_NOTICE), 1) << m_pTrace->Text();
}

struct CTipCase
{
    const char* pszName;
    std::vector<std::string> seenIds;
    std::vector<std::string> mailbox;
    std::string strHeader;  // the TOP reply of the newest new message; empty: a default one
    std::string strFirstLine;
    std::vector<std::string> listed;  // the lines under the time
};

class TrayTip : public TrayStatus, public ::testing::WithParamInterface<CTipCase>
{
};

TEST_P(TrayTip, CountsAndListsTheLastCheck)
{
    const CTipCase& c = GetParam();
    std::vector<CScriptedTop> tops = TopsOfNew(c.seenIds, c.mailbox);
    if (!c.strHeader.empty() && !tops.empty())
        tops.front().strReply = c.strHeader;
    ScriptCheck(c.mailbox, tops);
    StartServer();
    CStoredForm form;
    form.seenIds = c.seenIds;
    form.bPlaySound = 0;
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    RunCheck(1);
    ASSERT_TRUE(m_server.WaitDone()) << m_server.Verify();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pTrace->Has("event 7"); }, 2000));

    const auto lines = TipLines(Tip());
    ASSERT_EQ(lines.size(), 2 + c.listed.size()) << Tip();
    EXPECT_EQ(lines[0], c.strFirstLine);
    EXPECT_TRUE(IsCheckTimeLine(lines[1])) << lines[1];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.listed);
    // The tooltip shown is the record's.
    EXPECT_TRUE(m_pTrace->Has("tray modify 133"));
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).strTip, Tip());
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, TrayTip,
    ::testing::Values(
        CTipCase{"OneMessageNoneNew", {"a"}, {"a"}, "", "Velmora \xE2\x80\x94 1 message, 0 new", {}},
        CTipCase{"OneNewListed", {"a"}, {"a", "b"}, HeaderWith("From: Ann <ann@example.org>", "Subject: Hello"),
                 "Velmora \xE2\x80\x94 2 messages, 1 new", {"Ann \xE2\x80\x94 Hello"}},
        CTipCase{"ThreeNewListedNewestFirst", {"a"}, {"a", "b", "c", "d"},
                 HeaderWith("From: =?utf-8?Q?Zo=C3=AB?= <zoe@example.org>", "Subject: Hi"),
                 "Velmora \xE2\x80\x94 4 messages, 3 new",
                 {"Zo\xC3\xAB \xE2\x80\x94 Hi", "Sender c \xE2\x80\x94 Subject c", "Sender b \xE2\x80\x94 Subject b"}},
        CTipCase{"ALongLineIsCut", {"a"}, {"a", "b"},
                 HeaderWith("From: Ann", "Subject: " + std::string(100, 'x')),
                 "Velmora \xE2\x80\x94 2 messages, 1 new",
                 {"Ann \xE2\x80\x94 " + std::string(65, 'x') + "\xE2\x80\xA6"}}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(TrayStatus, TheTooltipSaysACheckRunsWhileItRuns)
{
    // The first check finds new mail; the second starts with the new-mail
    // icon shown, which stays until it ends.
    CCheckerDlg& dlg = OpenOnMailbox({"a"}, {"a", "b"}, true, 2, 0);
    std::vector<CTrayIconData> atStart;
    QObject::connect(&CCheckerDlgTestAccess::Checker(dlg), &CMailChecker::Started, &dlg,
                     [&] { atStart.push_back(CCheckerDlgTestAccess::TrayRecord(dlg)); });

    RunCheck(1);
    ASSERT_EQ(atStart.size(), 1u);
    EXPECT_EQ(atStart[0].strTip, "Velmora\nChecking ann\xE2\x80\xA6");
    EXPECT_EQ(atStart[0].nIconRes, IDI_TRAY_NORMAL);
    const std::string strAfterFirst = Tip();
    EXPECT_EQ(TipLines(strAfterFirst).at(0), "Velmora \xE2\x80\x94 2 messages, 1 new") << strAfterFirst;
    CCheckerDlgTestAccess::FireTimer(dlg, TIMER_NEWMAIL_ICON);
    ASSERT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_NEWMAIL);

    RunCheck(2, true);
    ASSERT_EQ(atStart.size(), 2u);
    const auto lines = TipLines(atStart[1].strTip);
    ASSERT_EQ(lines.size(), 3u) << atStart[1].strTip;
    EXPECT_EQ(lines[0], "Velmora \xE2\x80\x94 2 messages, 1 new");
    EXPECT_EQ(lines[1], "Checking ann\xE2\x80\xA6");
    EXPECT_EQ(lines[2], "Sender b \xE2\x80\x94 Subject b");
    EXPECT_EQ(atStart[1].nIconRes, IDI_TRAY_NEWMAIL);
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    // Over: the time of the check again.
    EXPECT_TRUE(IsCheckTimeLine(TipLines(Tip()).at(1))) << Tip();
    EXPECT_EQ(CountLines("tray modify 139"), 2) << m_pTrace->Text();
}

TEST_F(TrayStatus, AConnectionThatCannotBeMadeMarksTheTray)
{
    // A port on which nothing listens: the connection is refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const std::string strServer = "127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    CStoredForm form;
    form.strServer = strServer;
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    RunCheck(1);
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_ERROR);
    EXPECT_EQ(Tip(), "Velmora\nLast check failed: Error: the connection was refused.");
    EXPECT_FALSE(m_pTrace->HasPrefix("notify ")) << m_pTrace->Text();
}

TEST_F(TrayStatus, InSpanishTheTooltipIsSpanish)
{
    // The window's own texts (tr() in its class) and the session's, as the
    // program shows them to a Spanish session.
    struct CSpanish
    {
        CSpanish() { CTranslator::Install(QLocale(QLocale::Spanish, QLocale::Spain)); }
        ~CSpanish() { CTranslator::Remove(); }
    } spanish;
    const std::vector<std::string> ABC = {"a", "b", "c"};
    ScriptRefusedCheck();
    m_server.Accept();
    ScriptCheck(ABC);
    StartServer();
    CStoredForm form;
    form.seenIds = ABC;
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();

    std::vector<std::string> atStart;
    QObject::connect(&CCheckerDlgTestAccess::Checker(dlg), &CMailChecker::Started, &dlg,
                     [&] { atStart.push_back(Tip()); });
    RunCheck(1);
    EXPECT_EQ(atStart, std::vector<std::string>{"Velmora\nComprobando ann\xE2\x80\xA6"});
    EXPECT_EQ(Tip(), "Velmora\nFall\xC3\xB3 la \xC3\xBAltima comprobaci\xC3\xB3n: Error del servidor: wrong password");
    RunCheck(2);
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    const auto lines = TipLines(Tip());
    ASSERT_EQ(lines.size(), 2u) << Tip();
    EXPECT_EQ(lines[0], "Velmora \xE2\x80\x94 3 mensajes, 0 nuevos");
    EXPECT_EQ(lines[1].rfind("\xC3\x9Altima comprobaci\xC3\xB3n: ", 0), 0u) << lines[1];
    EXPECT_EQ(CCheckerDlgTestAccess::TrayRecord(dlg).nIconRes, IDI_TRAY_NORMAL);
}
