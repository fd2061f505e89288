// Checks of a real POP3 server: a private Dovecot on loopback, messages
// delivered into its Maildir, the register in a temporary store.
#include "fixtures/CDovecotServer.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "pop3/CPop3Session.h"
#include "pop3/CSessionRecorder.h"
#include "settings/CSeenRegister.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
std::string Message(const std::string& strFrom, const std::string& strSubject, int nNumber)
{
    return "Return-Path: <sender@example.org>\r\n"
           "From: " + strFrom + "\r\n"
           "To: tester@example.org\r\n"
           "Subject: " + strSubject + "\r\n"
           "Message-ID: <" + std::to_string(nNumber) + "@example.org>\r\n"
           "Date: Tue, 22 Dec 2026 02:00:00 +0000\r\n"
           "\r\n"
           "Body of message " + std::to_string(nNumber) + ".\r\n";
}

class Pop3DovecotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_dovecot.Start(strError)) << strError;
        m_pSeen = std::make_unique<CSeenRegister>(m_dovecot.Server(), m_dovecot.User());
    }

    // One check as the check core runs it; true when it ended with an outcome.
    bool Check(const std::string& strPassword = {})
    {
        m_recorder.Clear();
        CSessionRequest request = Request(m_dovecot.Server());
        request.strAccount = m_dovecot.User();
        request.strPassword = strPassword.empty() ? m_dovecot.Password() : strPassword;
        m_recorder.Start(request, m_pSeen.get());
        return m_recorder.WaitForOutcome(20000);
    }

    std::set<std::string> RegisterIds()
    {
        std::set<std::string> setIds;
        if (const auto mapRegister = ReadRegister(*m_pSeen))
            for (const auto& [strId, strMark] : *mapRegister)
            {
                EXPECT_EQ(strMark, "1") << strId;
                setIds.insert(strId);
            }
        return setIds;
    }

    CDovecotServer m_dovecot;
    CTempStore m_store;
    std::unique_ptr<CSeenRegister> m_pSeen;
    CPop3Session m_session;
    CSessionRecorder m_recorder{m_session};

    // The newest new message of the last check.
    CNewMessage Newest() const
    {
        return m_recorder.Outcome().vecNew.empty() ? CNewMessage() : m_recorder.Outcome().vecNew.front();
    }
};
}  // namespace

TEST_F(Pop3DovecotTest, ChecksFollowTheMailbox)
{
    std::vector<std::string> vecFiles;
    for (int i = 1; i <= 3; ++i)
        vecFiles.push_back(m_dovecot.AddMessage(Message("old@example.org", "Old " + std::to_string(i), i)));

    // The first check of a full box knows none of its messages: none is new.
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_recorder.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
    EXPECT_EQ(m_recorder.Outcome().nMessages, 3);
    EXPECT_EQ(m_recorder.Outcome().nNew, 0);
    EXPECT_EQ(m_recorder.Outcome().eStatus, ECheckStatus::Ok);

    // One arrives: it is reported with its decoded sender and subject.
    vecFiles.push_back(m_dovecot.AddMessage(
        Message("=?UTF-8?B?Sm9zw6kgTcO8bGxlcg==?= <jose@example.org>",
                "=?ISO-8859-1?Q?R=E9union_demain?=", 4)));
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_recorder.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
    EXPECT_EQ(m_recorder.Outcome().nMessages, 4);
    EXPECT_EQ(m_recorder.Outcome().nNew, 1);
    EXPECT_EQ(Newest().strSender, "Jos\xC3\xA9 M\xC3\xBCller <jose@example.org>");
    EXPECT_EQ(Newest().strSubject, "R\xC3\xA9union demain");

    // Two arrive: their number and their headers, the newest first.
    vecFiles.push_back(m_dovecot.AddMessage(Message("a@example.org", "A", 5)));
    vecFiles.push_back(m_dovecot.AddMessage(Message("\"=?utf-8?Q?B=C3=A9a?=\" <b@example.org>", "B", 6)));
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_recorder.Outcome().nMessages, 6);
    EXPECT_EQ(m_recorder.Outcome().nNew, 2);
    const std::vector<CNewMessage>& vecListed = m_recorder.Outcome().vecNew;
    ASSERT_EQ(vecListed.size(), 2u);
    EXPECT_EQ(vecListed[0].nNumber, 6);
    EXPECT_EQ(vecListed[0].Line(), "B\xC3\xA9" "a \xE2\x80\x94 B");
    EXPECT_EQ(vecListed[1].nNumber, 5);
    EXPECT_EQ(vecListed[1].Line(), "a@example.org \xE2\x80\x94 A");

    // Two are deleted on the server, one of them between two kept ones: the
    // register holds exactly the ids the server still has.
    ASSERT_TRUE(m_dovecot.DeleteMessage(vecFiles[1]));
    ASSERT_TRUE(m_dovecot.DeleteMessage(vecFiles[4]));
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_recorder.Outcome().nMessages, 4);
    EXPECT_EQ(m_recorder.Outcome().nNew, 0);
    const std::vector<std::string> vecServer = m_dovecot.ServerUidls();
    ASSERT_EQ(vecServer.size(), 4u);
    EXPECT_EQ(RegisterIds(), std::set<std::string>(vecServer.begin(), vecServer.end()));
}

TEST_F(Pop3DovecotTest, WrongPasswordIsTheServersReply)
{
    m_dovecot.AddMessage(Message("a@example.org", "A", 1));
    ASSERT_TRUE(Check("not-the-password"));
    EXPECT_EQ(m_recorder.Events(), (std::vector<E>{E::Connect, E::Receive, E::Receive, E::Close}));
    // Dovecot's own words, without its status token and line end.
    EXPECT_EQ(m_recorder.Outcome().eStatus, ECheckStatus::ServerError);
    EXPECT_EQ(m_recorder.Outcome().strServerWords, "[AUTH] Authentication failed.");
    EXPECT_FALSE(ReadRegister(*m_pSeen).has_value());
}

TEST_F(Pop3DovecotTest, TenThousandMessagesInOneListing)
{
    // The whole mailbox in one listing: every id registered, then the one
    // arrival found and fetched by its number.
    m_dovecot.AddMessages(10000);
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_recorder.Outcome().eStatus, ECheckStatus::Ok);
    EXPECT_EQ(m_recorder.Outcome().nMessages, 10000);
    EXPECT_EQ(m_recorder.Outcome().nNew, 0);
    const std::vector<std::string> vecServer = m_dovecot.ServerUidls();
    ASSERT_EQ(vecServer.size(), 10000u);
    EXPECT_EQ(RegisterIds(), std::set<std::string>(vecServer.begin(), vecServer.end()));

    m_dovecot.AddMessage(Message("late@example.org", "The last one", 10001));
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_recorder.Events(), LoggedIn({E::Stat, E::StatDone, E::Result, E::Close}));
    EXPECT_EQ(m_recorder.Outcome().nMessages, 10001);
    EXPECT_EQ(m_recorder.Outcome().nNew, 1);
    EXPECT_EQ(Newest().strSender, "late@example.org");
    EXPECT_EQ(Newest().strSubject, "The last one");
    EXPECT_EQ(RegisterIds().size(), 10001u);
}
