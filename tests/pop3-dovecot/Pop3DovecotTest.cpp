// Checks of a real POP3 server: a private Dovecot on loopback, messages
// delivered into its Maildir, the register in a temporary store.
#include "fixtures/CDovecotServer.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "pop3/CPop3Socket.h"
#include "pop3/CRecordingOwner.h"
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

    // One check as the main window runs it; true when it ended with EV_CLOSE.
    bool Check(const std::string& strPassword = {})
    {
        m_owner.Clear();
        if (m_pop3.IsOpen())
            m_pop3.Abort();
        m_pop3.SetOwner(&m_owner);
        m_pop3.SetRegister(m_pSeen.get());
        m_pop3.SetCredentials(m_dovecot.User(), strPassword.empty() ? m_dovecot.Password() : strPassword);
        m_pop3.Create(0, SOCK_STREAM, FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                      nullptr);
        m_pop3.Connect(m_dovecot.Server(), 110);
        // The TOP path reports its result right after EV_CLOSE, in the same call.
        return WaitFor([this] { return m_owner.Saw(EV_CLOSE); }, 20000);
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
    CPop3Socket m_pop3;
    CRecordingOwner m_owner{m_pop3};
};
}  // namespace

TEST_F(Pop3DovecotTest, ChecksFollowTheMailbox)
{
    std::vector<std::string> vecFiles;
    for (int i = 1; i <= 3; ++i)
        vecFiles.push_back(m_dovecot.AddMessage(Message("old@example.org", "Old " + std::to_string(i), i)));

    // The first check of a full box knows none of its messages: none is new.
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_owner.m_vecEvents, (std::vector<int>{EV_CONNECT, EV_RECEIVE, EV_RECEIVE, EV_RECEIVE,
                                                     EV_STAT, EV_STAT_DONE, EV_RESULT, EV_CLOSE}));
    EXPECT_EQ(m_owner.m_nResultCount, 3);
    EXPECT_EQ(m_owner.m_nResultNew, 0);
    EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Session closed");

    // One arrives: it is reported with its decoded sender and subject.
    vecFiles.push_back(m_dovecot.AddMessage(
        Message("=?UTF-8?B?Sm9zw6kgTcO8bGxlcg==?= <jose@example.org>",
                "=?ISO-8859-1?Q?R=E9union_demain?=", 4)));
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_owner.m_vecEvents, (std::vector<int>{EV_CONNECT, EV_RECEIVE, EV_RECEIVE, EV_RECEIVE,
                                                     EV_STAT, EV_STAT_DONE, EV_RESULT, EV_CLOSE}));
    EXPECT_EQ(m_owner.m_nResultCount, 4);
    EXPECT_EQ(m_owner.m_nResultNew, 1);
    EXPECT_EQ(m_owner.m_strResultSender, "Jos\xC3\xA9 M\xC3\xBCller <jose@example.org>");
    EXPECT_EQ(m_owner.m_strResultSubject, "R\xC3\xA9union demain");

    // Two arrive: their number and their headers, the newest first.
    vecFiles.push_back(m_dovecot.AddMessage(Message("a@example.org", "A", 5)));
    vecFiles.push_back(m_dovecot.AddMessage(Message("\"=?utf-8?Q?B=C3=A9a?=\" <b@example.org>", "B", 6)));
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_owner.m_nResultCount, 6);
    EXPECT_EQ(m_owner.m_nResultNew, 2);
    const std::vector<CNewMessage>& vecListed = m_pop3.GetNewMessages();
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
    EXPECT_EQ(m_owner.m_nResultCount, 4);
    EXPECT_EQ(m_owner.m_nResultNew, 0);
    const std::vector<std::string> vecServer = m_dovecot.ServerUidls();
    ASSERT_EQ(vecServer.size(), 4u);
    EXPECT_EQ(RegisterIds(), std::set<std::string>(vecServer.begin(), vecServer.end()));
}

TEST_F(Pop3DovecotTest, WrongPasswordIsTheServersReply)
{
    m_dovecot.AddMessage(Message("a@example.org", "A", 1));
    ASSERT_TRUE(Check("not-the-password"));
    EXPECT_EQ(m_owner.m_vecEvents, (std::vector<int>{EV_CONNECT, EV_RECEIVE, EV_RECEIVE, EV_CLOSE}));
    const std::string strStatus = m_owner.m_vecCloseStatus.front();
    // Dovecot's own words, without its status token and line end.
    EXPECT_EQ(strStatus, "Error from the server: [AUTH] Authentication failed.");
    EXPECT_FALSE(ReadRegister(*m_pSeen).has_value());
}

TEST_F(Pop3DovecotTest, TenThousandMessagesInOneListing)
{
    // The whole mailbox in one listing: every id registered, then the one
    // arrival found and fetched by its number.
    m_dovecot.AddMessages(10000);
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Session closed");
    EXPECT_EQ(m_owner.m_nResultCount, 10000);
    EXPECT_EQ(m_owner.m_nResultNew, 0);
    const std::vector<std::string> vecServer = m_dovecot.ServerUidls();
    ASSERT_EQ(vecServer.size(), 10000u);
    EXPECT_EQ(RegisterIds(), std::set<std::string>(vecServer.begin(), vecServer.end()));

    m_dovecot.AddMessage(Message("late@example.org", "The last one", 10001));
    ASSERT_TRUE(Check());
    EXPECT_EQ(m_owner.m_vecEvents, (std::vector<int>{EV_CONNECT, EV_RECEIVE, EV_RECEIVE, EV_RECEIVE,
                                                     EV_STAT, EV_STAT_DONE, EV_RESULT, EV_CLOSE}));
    EXPECT_EQ(m_owner.m_nResultCount, 10001);
    EXPECT_EQ(m_owner.m_nResultNew, 1);
    EXPECT_EQ(m_owner.m_strResultSender, "late@example.org");
    EXPECT_EQ(m_owner.m_strResultSubject, "The last one");
    EXPECT_EQ(RegisterIds().size(), 10001u);
}
