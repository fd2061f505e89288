// velmora --check: one check with the stored settings against the scripted
// server and a temporary store, its exit status, its text and JSON, and the
// register it shares with the program.
#include "CCycleFixture.h"

#include "app/CCheckCommand.h"
#include "fixtures/StoredRecord.h"

#include <QTcpServer>

using CheckCommand = CCycleFixture;
using R = CCheckCommand::CResult;

namespace
{
R RunCheck(int nDeadlineMs = CCheckCommand::DEADLINE_MS)
{
    const CSettingsRecord record = StoredRecord();
    CSeenRegister seen(record.account.strServer, record.account.strAccount);
    CCheckCommand command;
    R result = command.Run(record.account, seen, nDeadlineMs);
    CTempStore::CloseConnection();
    return result;
}
}

TEST_F(CheckCommand, ReportsNewMailOnceAndSharesTheRegister)
{
    // First check of the account: it learns the mailbox. Second: one new
    // message, its header read. Third: that message is no longer new, to the
    // command as to the program. Fourth: two new, both headers read.
    ScriptCheck({"a", "b"});
    m_server.Accept();
    ScriptCheck({"a", "b", "c"}, {{3, HeaderWith("From: Ann <ann@example.com>", "Subject: Lunch \"today\"")}});
    m_server.Accept();
    ScriptCheck({"a", "b", "c"});
    m_server.Accept();
    ScriptCheck({"a", "b", "c", "d", "e"}, TopsOfNew({"a", "b", "c"}, {"a", "b", "c", "d", "e"}));
    StartServer();
    Store(CStoredForm());

    const R first = RunCheck();
    EXPECT_TRUE(first.bOk) << first.strError;
    EXPECT_EQ(CCheckCommand::FormatText(first), "2 messages, 0 new\n");
    EXPECT_EQ(CCheckCommand::ExitStatus(first), CCheckCommand::EXIT_NO_NEW_MAIL);

    const R second = RunCheck();
    EXPECT_TRUE(second.bOk) << second.strError;
    EXPECT_EQ(CCheckCommand::ExitStatus(second), CCheckCommand::EXIT_NEW_MAIL);
    EXPECT_EQ(CCheckCommand::FormatText(second), "3 messages, 1 new\nAnn <ann@example.com> \u2014 Lunch \"today\"\n");
    EXPECT_EQ(CCheckCommand::FormatJson(second),
              "{\"messages\":3,\"new\":1,\"list\":[{\"from\":\"Ann <ann@example.com>\","
              "\"subject\":\"Lunch \\\"today\\\"\"}],\"status\":\"ok\",\"error\":\"\"}\n");

    const R third = RunCheck();
    EXPECT_TRUE(third.bOk) << third.strError;
    EXPECT_EQ(third.nNew, 0);
    EXPECT_EQ(CCheckCommand::ExitStatus(third), CCheckCommand::EXIT_NO_NEW_MAIL);

    // Two new: both listed, the newest first.
    const R fourth = RunCheck();
    EXPECT_TRUE(fourth.bOk) << fourth.strError;
    EXPECT_EQ(CCheckCommand::FormatText(fourth), "5 messages, 2 new\n"
                                                 "Sender e <e@example.com> \u2014 Subject e\n"
                                                 "Sender d <d@example.com> \u2014 Subject d\n");
    EXPECT_TRUE(m_server.WaitDone());
    EXPECT_TRUE(m_server.Verify());
}

TEST_F(CheckCommand, AnEmptyMailboxIsNoNewMail)
{
    ScriptCheck({});
    StartServer();
    Store(CStoredForm());
    const R result = RunCheck();
    EXPECT_TRUE(result.bOk) << result.strError;
    EXPECT_EQ(CCheckCommand::FormatText(result), "0 messages, 0 new\n");
    EXPECT_EQ(CCheckCommand::ExitStatus(result), CCheckCommand::EXIT_NO_NEW_MAIL);
}

TEST_F(CheckCommand, FailuresAreErrorsWithTheirReason)
{
    struct CCase
    {
        const char* pszName;
        std::function<void(CStoredForm&, CScriptedPop3Server&)> fnPrepare;
        const char* pszError;  // the start of the error text
        bool bConnects;        // the check reaches the server
        int nDeadlineMs = CCheckCommand::DEADLINE_MS;
    };
    const CCase cases[] = {
        {"PasswordRefused",
         [](CStoredForm&, CScriptedPop3Server& server) {
             server.Line("+OK ready").Expect("user ann").Line("+OK").Expect("pass secret").Line("-ERR bad login")
                 .WaitClose();
         },
         "Error from the server: bad login", true},
        {"NoAnswer",
         [](CStoredForm&, CScriptedPop3Server& server) {
             server.Line("+OK ready").Expect("user ann").Pause(3000);
         },
         "no answer from 127.0.0.1:", true, 300},
        {"PasswordNotRemembered",
         [](CStoredForm& form, CScriptedPop3Server&) { form.bRemember = 0; },
         "no password is remembered", false},
        {"NoAccount", [](CStoredForm& form, CScriptedPop3Server&) { form.strAccount.clear(); },
         "no account name is set", false},
        {"NothingListens",
         [](CStoredForm& form, CScriptedPop3Server&) {
             // A port that was free a moment ago: nothing accepts there.
             QTcpServer probe;
             probe.listen(QHostAddress::LocalHost, 0);
             form.strServer = "127.0.0.1:" + std::to_string(probe.serverPort());
         },
         "cannot connect to 127.0.0.1:", false},
        {"UnknownHost",
         [](CStoredForm& form, CScriptedPop3Server&) { form.strServer = "no-such-host.invalid"; },
         "cannot connect to no-such-host.invalid: host not found", false},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTempStore store;
        CScriptedPop3Server server;
        CStoredForm form;
        c.fnPrepare(form, server);
        std::string strError;
        ASSERT_TRUE(server.Start(strError)) << strError;
        if (form.strServer.empty())
            form.strServer = server.Server();
        StoreRecord([&](CSettingsRecord& record) {
            record.account.strServer = form.strServer;
            record.account.strAccount = form.strAccount;
            record.account.strPassword = form.strPassword;
            record.account.bRememberPassword = form.bRemember != 0;
            record.account.nSecurity = form.nSecurity;
        });
        CTempStore::CloseConnection();

        const R result = RunCheck(c.nDeadlineMs);
        EXPECT_FALSE(result.bOk);
        EXPECT_EQ(result.strError.rfind(c.pszError, 0), 0u) << result.strError;
        EXPECT_EQ(CCheckCommand::ExitStatus(result), CCheckCommand::EXIT_ERROR);
        EXPECT_EQ(server.Connections() > 0, c.bConnects);
    }
}

TEST(CheckCommandFormat, JsonEscapesEveryValue)
{
    R error;
    error.strError = "bad \\ \"reply\"\r\n\x01";
    EXPECT_EQ(CCheckCommand::FormatJson(error),
              "{\"messages\":0,\"new\":0,\"list\":[],\"status\":\"error\",\"error\":"
              "\"bad \\\\ \\\"reply\\\"\\r\\n\\u0001\"}\n");

    R several;
    several.bOk = true;
    several.nMessages = 7;
    several.nNew = 1;
    several.vecList = {{"Jos\xC3\xA9 <j@example.com>", "line\none\ttab"}};
    EXPECT_EQ(CCheckCommand::FormatJson(several),
              "{\"messages\":7,\"new\":1,\"list\":[{\"from\":\"Jos\xC3\xA9 <j@example.com>\","
              "\"subject\":\"line\\none\\ttab\"}],\"status\":\"ok\",\"error\":\"\"}\n");
    // In the text, a value stays on its one line.
    EXPECT_EQ(CCheckCommand::FormatText(several), "7 messages, 1 new\nJos\xC3\xA9 <j@example.com> \u2014 line one tab\n");
}
