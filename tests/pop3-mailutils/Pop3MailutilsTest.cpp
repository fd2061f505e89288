// Checks of a second real POP3 server: a private GNU Mailutils pop3d, whose
// replies differ from Dovecot's (a greeting with an APOP stamp, bare "+OK"
// status lines, unique ids it keeps in the mbox and rewrites the mailbox for,
// "Begin TLS negotiation" to STLS), in each connection kind.
#include "fixtures/CMailutilsServer.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTestCertificates.h"
#include "fixtures/WaitFor.h"
#include "pop3/CPop3Session.h"
#include "pop3/CSessionRecorder.h"
#include "settings/CSeenRegister.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string Message(const std::string& strFrom, const std::string& strSubject, int nNumber)
{
    return "From: " + strFrom + "\r\n"
           "To: tester@velmora.test\r\n"
           "Subject: " + strSubject + "\r\n"
           "Message-ID: <mu" + std::to_string(nNumber) + "@example.org>\r\n"
           "\r\n"
           "From the body of message " + std::to_string(nNumber) + ".\r\n";
}

class Pop3MailutilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_certificates.Make(strError)) << strError;
        ASSERT_TRUE(m_server.Start({m_certificates.CertFile(CTestCertificates::CERT_GOOD),
                                    m_certificates.KeyFile(CTestCertificates::CERT_GOOD)},
                                   strError))
            << strError;
    }

    // One check as the main window runs it, once the last one's session has
    // ended on the server; true when it ended with EV_CLOSE.
    bool Check(ESecurity eSecurity, const std::string& strPassword, bool bWaitForSessions = true)
    {
        if (bWaitForSessions)
            EXPECT_TRUE(m_server.WaitForSessionsToEnd());
        const std::string strServer =
            "127.0.0.1:" + std::to_string(eSecurity == ESecurity::Tls ? m_server.TlsPort() : m_server.Port());
        m_recorder.Clear();
        m_pSeen = std::make_unique<CSeenRegister>(strServer, m_server.User());
        CSessionRequest request = Request(strServer, eSecurity, {m_certificates.CaFile(), {}});
        request.strAccount = m_server.User();
        request.strPassword = strPassword;
        m_recorder.Start(request, m_pSeen.get());
        return m_recorder.WaitForOutcome(20000);
    }

    CTestCertificates m_certificates;
    CMailutilsServer m_server;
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

TEST_F(Pop3MailutilsTest, EveryConnectionKindFindsTheNewMessages)
{
    struct CCase
    {
        const char* pszName;
        ESecurity eSecurity;
    };
    const CCase aCases[] = {{"None", ESecurity::None}, {"STARTTLS", ESecurity::StartTls}, {"SSL/TLS", ESecurity::Tls}};
    int nNumber = 0;
    for (const CCase& testCase : aCases)
    {
        SCOPED_TRACE(testCase.pszName);
        // The first check learns the mailbox, the second finds what came since.
        ASSERT_TRUE(m_server.AddMessage(Message("old@example.org", "Old", ++nNumber)));
        ASSERT_TRUE(Check(testCase.eSecurity, m_server.Password())) << m_server.LogText();
        EXPECT_EQ(m_recorder.Outcome().eStatus, ECheckStatus::Ok) << m_server.LogText();
        const int nCount = m_recorder.Outcome().nMessages;

        ASSERT_TRUE(m_server.AddMessage(Message("=?UTF-8?B?Sm9zw6kgTcO8bGxlcg==?= <jose@example.org>",
                                                "=?ISO-8859-1?Q?R=E9union_demain?=", ++nNumber)));
        ASSERT_TRUE(m_server.AddMessage(Message("Ann <ann@example.org>", "Second", ++nNumber)));
        ASSERT_TRUE(Check(testCase.eSecurity, m_server.Password())) << m_server.LogText();
        EXPECT_EQ(m_recorder.Outcome().eStatus, ECheckStatus::Ok) << m_server.LogText();
        EXPECT_EQ(m_recorder.Outcome().nMessages, nCount + 2);
        EXPECT_EQ(m_recorder.Outcome().nNew, 2);
        const std::vector<CNewMessage>& vecListed = m_recorder.Outcome().vecNew;
        ASSERT_EQ(vecListed.size(), 2u);
        EXPECT_EQ(vecListed[0].Line(), "Ann \xE2\x80\x94 Second");
        EXPECT_EQ(vecListed[1].strSender, "Jos\xC3\xA9 M\xC3\xBCller <jose@example.org>");
        EXPECT_EQ(vecListed[1].strSubject, "R\xC3\xA9union demain");

        // Nothing came: nothing is new, although pop3d rewrote the mailbox.
        ASSERT_TRUE(Check(testCase.eSecurity, m_server.Password())) << m_server.LogText();
        EXPECT_EQ(m_recorder.Outcome().eStatus, ECheckStatus::Ok) << m_server.LogText();
        EXPECT_EQ(m_recorder.Outcome().nMessages, nCount + 2);
        EXPECT_EQ(m_recorder.Outcome().nNew, 0);
    }

    // Its refusal of a wrong password, response code and all.
    ASSERT_TRUE(Check(ESecurity::None, "not-the-password"));
    EXPECT_EQ(m_recorder.Outcome().eStatus, ECheckStatus::ServerError);
    EXPECT_EQ(m_recorder.Outcome().strServerWords, "[AUTH] Bad login");
}

TEST_F(Pop3MailutilsTest, ACheckRightAfterTheLastFindsTheMailboxFree)
{
    // pop3d writes the mailbox back when the session ends, holding its lock
    // meanwhile; a check that ends only once QUIT is answered leaves the
    // mailbox to the next check that comes at once.
    ASSERT_TRUE(m_server.AddMessage(Message("old@example.org", "Old", 1)));
    for (int nCheck = 0; nCheck < 5; ++nCheck)
    {
        SCOPED_TRACE(nCheck);
        ASSERT_TRUE(Check(ESecurity::None, m_server.Password(), false)) << m_server.LogText();
        EXPECT_EQ(m_recorder.Outcome().eStatus, ECheckStatus::Ok) << m_recorder.Outcome().strServerWords;
    }
}
