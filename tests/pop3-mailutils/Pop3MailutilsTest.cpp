// Checks of a second real POP3 server: a private GNU Mailutils pop3d, whose
// replies differ from Dovecot's (a greeting with an APOP stamp, bare "+OK"
// status lines, unique ids it keeps in the mbox and rewrites the mailbox for,
// "Begin TLS negotiation" to STLS), in each connection kind.
#include "fixtures/CMailutilsServer.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTestCertificates.h"
#include "fixtures/WaitFor.h"
#include "pop3/CPop3Socket.h"
#include "pop3/CRecordingOwner.h"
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
    bool Check(int nSecurity, const std::string& strPassword)
    {
        EXPECT_TRUE(m_server.WaitForSessionsToEnd());
        const std::string strServer =
            "127.0.0.1:" + std::to_string(nSecurity == SEC_TLS ? m_server.TlsPort() : m_server.Port());
        m_owner.Clear();
        if (m_pop3.IsOpen())
            m_pop3.Abort();
        m_pSeen = std::make_unique<CSeenRegister>(strServer, m_server.User());
        m_pop3.SetOwner(&m_owner);
        m_pop3.SetRegister(m_pSeen.get());
        m_pop3.SetCredentials(m_server.User(), strPassword);
        m_pop3.SetSecurity(nSecurity, {m_certificates.CaFile(), {}});
        m_pop3.Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr);
        m_pop3.ConnectToServer(strServer);
        return WaitFor([this] { return m_owner.Saw(EV_CLOSE); }, 20000);
    }

    CTestCertificates m_certificates;
    CMailutilsServer m_server;
    CTempStore m_store;
    std::unique_ptr<CSeenRegister> m_pSeen;
    CPop3Socket m_pop3;
    CRecordingOwner m_owner{m_pop3};
};
}  // namespace

TEST_F(Pop3MailutilsTest, EveryConnectionKindFindsTheNewMessages)
{
    struct CCase
    {
        const char* pszName;
        int nSecurity;
    };
    const CCase aCases[] = {{"None", SEC_NONE}, {"STARTTLS", SEC_STARTTLS}, {"SSL/TLS", SEC_TLS}};
    int nNumber = 0;
    for (const CCase& testCase : aCases)
    {
        SCOPED_TRACE(testCase.pszName);
        // The first check learns the mailbox, the second finds what came since.
        ASSERT_TRUE(m_server.AddMessage(Message("old@example.org", "Old", ++nNumber)));
        ASSERT_TRUE(Check(testCase.nSecurity, m_server.Password())) << m_server.LogText();
        EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Session closed") << m_server.LogText();
        const int nCount = m_owner.m_nResultCount;

        ASSERT_TRUE(m_server.AddMessage(Message("=?UTF-8?B?Sm9zw6kgTcO8bGxlcg==?= <jose@example.org>",
                                                "=?ISO-8859-1?Q?R=E9union_demain?=", ++nNumber)));
        ASSERT_TRUE(m_server.AddMessage(Message("Ann <ann@example.org>", "Second", ++nNumber)));
        ASSERT_TRUE(Check(testCase.nSecurity, m_server.Password())) << m_server.LogText();
        EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Session closed") << m_server.LogText();
        EXPECT_EQ(m_owner.m_nResultCount, nCount + 2);
        EXPECT_EQ(m_owner.m_nResultNew, 2);
        const std::vector<CNewMessage>& vecListed = m_pop3.GetNewMessages();
        ASSERT_EQ(vecListed.size(), 2u);
        EXPECT_EQ(vecListed[0].Line(), "Ann \xE2\x80\x94 Second");
        EXPECT_EQ(vecListed[1].strSender, "Jos\xC3\xA9 M\xC3\xBCller <jose@example.org>");
        EXPECT_EQ(vecListed[1].strSubject, "R\xC3\xA9union demain");

        // Nothing came: nothing is new, although pop3d rewrote the mailbox.
        ASSERT_TRUE(Check(testCase.nSecurity, m_server.Password())) << m_server.LogText();
        EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Session closed") << m_server.LogText();
        EXPECT_EQ(m_owner.m_nResultCount, nCount + 2);
        EXPECT_EQ(m_owner.m_nResultNew, 0);
    }

    // Its refusal of a wrong password, response code and all.
    ASSERT_TRUE(Check(SEC_NONE, "not-the-password"));
    EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Error from the server: [AUTH] Bad login");
}
