// Secure checks of a real POP3 server: a private Dovecot with TLS from the
// first byte and with STLS, serving certificates made for the test run.
#include "fixtures/CDovecotServer.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTestCertificates.h"
#include "pop3/CPop3Socket.h"
#include "pop3/CRecordingOwner.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace
{
using EKind = CTestCertificates::EKind;

std::string Message(const std::string& strSubject, int nNumber)
{
    return "From: Ana <ana@example.org>\r\n"
           "To: tester@example.org\r\n"
           "Subject: " + strSubject + "\r\n"
           "Message-ID: <tls" + std::to_string(nNumber) + "@example.org>\r\n"
           "\r\n"
           "Body.\r\n";
}

class Pop3TlsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pCertificates = std::make_unique<CTestCertificates>();
        std::string strError;
        if (!s_pCertificates->Make(strError))
            s_strCertificateError = strError;
    }
    static void TearDownTestSuite() { s_pCertificates.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_strCertificateError.empty()) << s_strCertificateError;
        std::string strError;
        ASSERT_TRUE(m_dovecot.Start(Tls(CTestCertificates::CERT_GOOD), strError)) << strError;
    }

    static CDovecotServer::CTls Tls(EKind eKind)
    {
        return {s_pCertificates->CertFile(eKind), s_pCertificates->KeyFile(eKind)};
    }

    std::string ServerFor(int nSecurity, const std::string& strHost = "127.0.0.1") const
    {
        return strHost + ":" + std::to_string(nSecurity == SEC_TLS ? m_dovecot.TlsPort() : m_dovecot.Port());
    }

    // One check as the main window runs it; true when it ended with EV_CLOSE.
    bool Check(const std::string& strServer, int nSecurity, const std::string& strCaFile,
               const std::string& strPin = {})
    {
        m_owner.Clear();
        if (m_pop3.IsOpen())
            m_pop3.Abort();
        m_pSeen = std::make_unique<CSeenRegister>(strServer, m_dovecot.User());
        m_pop3.SetOwner(&m_owner);
        m_pop3.SetRegister(m_pSeen.get());
        m_pop3.SetCredentials(m_dovecot.User(), m_dovecot.Password());
        m_pop3.SetSecurity(nSecurity, {strCaFile, strPin});
        m_pop3.Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr);
        m_pop3.ConnectToServer(strServer);
        return WaitFor([this] { return m_owner.Saw(EV_CLOSE); }, 20000);
    }

    // Dovecot logs the end of every login connection, naming the user once a
    // login was attempted: true when the connections since nLogStart ended
    // without one.
    bool NoLoginSince(std::size_t nLogStart)
    {
        WaitFor(
            [&] { return m_dovecot.LogText().find("Disconnected", nLogStart) != std::string::npos; }, 5000);
        const std::string strLog = m_dovecot.LogText().substr(nLogStart);
        return strLog.find("Disconnected") != std::string::npos
               && strLog.find("user=<" + m_dovecot.User() + ">") == std::string::npos;
    }

    static std::unique_ptr<CTestCertificates> s_pCertificates;
    static std::string s_strCertificateError;

    CDovecotServer m_dovecot;
    CTempStore m_store;
    std::unique_ptr<CSeenRegister> m_pSeen;
    CPop3Socket m_pop3;
    CRecordingOwner m_owner{m_pop3};
};

std::unique_ptr<CTestCertificates> Pop3TlsTest::s_pCertificates;
std::string Pop3TlsTest::s_strCertificateError;
}  // namespace

TEST_F(Pop3TlsTest, EveryConnectionKindFindsTheNewMessage)
{
    struct CCase
    {
        const char* pszName;
        int nSecurity;
        const char* pszHost;
    };
    // Clear text first: each secure kind must report what it reported.
    const CCase aCases[] = {
        {"None", SEC_NONE, "127.0.0.1"},
        {"SSL/TLS to an address", SEC_TLS, "127.0.0.1"},
        {"SSL/TLS to a name", SEC_TLS, "localhost"},
        {"STARTTLS", SEC_STARTTLS, "127.0.0.1"},
    };
    std::vector<int> vecClearEvents;
    int nNumber = 0;
    for (const CCase& testCase : aCases)
    {
        SCOPED_TRACE(testCase.pszName);
        const std::string strServer = ServerFor(testCase.nSecurity, testCase.pszHost);
        // The first check learns the mailbox, the second finds what came since.
        m_dovecot.AddMessage(Message("Old", ++nNumber));
        ASSERT_TRUE(Check(strServer, testCase.nSecurity, s_pCertificates->CaFile()));
        EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Session closed");
        EXPECT_EQ(m_pop3.IsEncrypted(), false);  // closed again
        const std::string strSubject = "Secure " + std::to_string(++nNumber);
        m_dovecot.AddMessage(Message(strSubject, nNumber));
        ASSERT_TRUE(Check(strServer, testCase.nSecurity, s_pCertificates->CaFile()));
        if (testCase.nSecurity == SEC_NONE)
            vecClearEvents = m_owner.m_vecEvents;
        EXPECT_EQ(m_owner.m_vecEvents, vecClearEvents);
        EXPECT_TRUE(m_owner.Saw(EV_RESULT));
        EXPECT_EQ(m_owner.m_nResultNew, 1);
        EXPECT_EQ(m_owner.m_strResultSubject, strSubject);
    }
}

TEST_F(Pop3TlsTest, CertificateCases)
{
    struct CCase
    {
        const char* pszName;
        EKind eCertificate;
        int nSecurity;
        const char* pszHost;
        bool bCaFile;      // the test authority is trusted
        const char* pszStatus;  // at EV_CLOSE; "Session closed" for a check that passed
    };
    const CCase aCases[] = {
        {"good, by address", CTestCertificates::CERT_GOOD, SEC_TLS, "127.0.0.1", true, "Session closed"},
        {"good, authority not trusted", CTestCertificates::CERT_GOOD, SEC_TLS, "127.0.0.1", false,
         "Error: the server's certificate is not trusted (issued by an unknown authority)"},
        {"self-signed", CTestCertificates::CERT_SELF_SIGNED, SEC_TLS, "localhost", true,
         "Error: the server's certificate is not trusted (self-signed certificate)"},
        {"self-signed over STARTTLS", CTestCertificates::CERT_SELF_SIGNED, SEC_STARTTLS, "127.0.0.1", true,
         "Error: the server's certificate is not trusted (self-signed certificate)"},
        {"another name", CTestCertificates::CERT_OTHER_NAME, SEC_TLS, "localhost", true,
         "Error: the server's certificate was issued for another name (mail.example.org)"},
        {"another name, by address", CTestCertificates::CERT_OTHER_NAME, SEC_STARTTLS, "127.0.0.1", true,
         "Error: the server's certificate was issued for another name (mail.example.org)"},
        {"expired", CTestCertificates::CERT_EXPIRED, SEC_TLS, "127.0.0.1", true,
         "Error: the server's certificate has expired"},
    };
    m_dovecot.AddMessage(Message("One", 1));
    EKind eServing = CTestCertificates::CERT_GOOD;
    for (const CCase& testCase : aCases)
    {
        SCOPED_TRACE(testCase.pszName);
        std::string strError;
        if (testCase.eCertificate != eServing)
        {
            ASSERT_TRUE(m_dovecot.Restart(Tls(testCase.eCertificate), strError)) << strError;
            eServing = testCase.eCertificate;
        }
        const std::size_t nLogStart = m_dovecot.LogText().size();
        ASSERT_TRUE(Check(ServerFor(testCase.nSecurity, testCase.pszHost), testCase.nSecurity,
                          testCase.bCaFile ? s_pCertificates->CaFile() : std::string()));
        ASSERT_EQ(m_owner.m_vecCloseStatus.size(), 1u);
        EXPECT_EQ(m_owner.m_vecCloseStatus.front(), testCase.pszStatus);
        CCertificateReport report;
        const bool bPassed = std::string(testCase.pszStatus) == "Session closed";
        EXPECT_EQ(m_pop3.GetCertificateProblem(report), !bPassed);
        if (bPassed)
            continue;
        // Nothing of the account went out: Dovecot saw the connection end
        // without a login attempt.
        EXPECT_TRUE(NoLoginSince(nLogStart)) << m_dovecot.LogText().substr(nLogStart);
        EXPECT_EQ(report.strHost, testCase.pszHost);
        EXPECT_EQ(report.strSha256, s_pCertificates->Sha256(testCase.eCertificate));
        EXPECT_FALSE(report.vecProblems.empty());
        EXPECT_NE(report.strSubject.find("CN="), std::string::npos) << report.strSubject;
        EXPECT_FALSE(report.strValidTo.empty());
    }
}

TEST_F(Pop3TlsTest, TrustedCertificatePassesUntilItChanges)
{
    m_dovecot.AddMessage(Message("One", 1));
    std::string strError;
    ASSERT_TRUE(m_dovecot.Restart(Tls(CTestCertificates::CERT_SELF_SIGNED), strError)) << strError;
    const std::string strServer = ServerFor(SEC_TLS);

    // The user trusted it once (the fingerprint as pasted: lower case, colons).
    std::string strPasted;
    for (std::size_t i = 0; i < 64; i += 2)
        strPasted += (i == 0 ? "" : ":") + s_pCertificates->Sha256(CTestCertificates::CERT_SELF_SIGNED).substr(i, 2);
    for (char& c : strPasted)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    CSettingsStore::SetPinnedCertificate(strServer, strPasted);
    const std::string strPin = CSettingsStore::PinnedCertificate(strServer);
    ASSERT_EQ(strPin, s_pCertificates->Sha256(CTestCertificates::CERT_SELF_SIGNED));

    ASSERT_TRUE(Check(strServer, SEC_TLS, {}, strPin));
    EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Session closed");
    ASSERT_TRUE(Check(ServerFor(SEC_STARTTLS), SEC_STARTTLS, {}, strPin));
    EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Session closed");

    // Another certificate that fails verification is not the trusted one.
    ASSERT_TRUE(m_dovecot.Restart(Tls(CTestCertificates::CERT_SELF_SIGNED_2), strError)) << strError;
    ASSERT_TRUE(Check(strServer, SEC_TLS, {}, strPin));
    EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Error: the server's certificate has changed");
    CCertificateReport report;
    ASSERT_TRUE(m_pop3.GetCertificateProblem(report));
    EXPECT_EQ(report.strPinnedSha256, strPin);
    EXPECT_EQ(report.strSha256, s_pCertificates->Sha256(CTestCertificates::CERT_SELF_SIGNED_2));
    EXPECT_EQ(report.vecProblems, (std::vector<int>{TLS_PROBLEM_SELF_SIGNED}));

    // One that passes verification needs no trust.
    ASSERT_TRUE(m_dovecot.Restart(Tls(CTestCertificates::CERT_GOOD), strError)) << strError;
    ASSERT_TRUE(Check(strServer, SEC_TLS, s_pCertificates->CaFile(), strPin));
    EXPECT_EQ(m_owner.m_vecCloseStatus.front(), "Session closed");
}

TEST_F(Pop3TlsTest, ServerWithoutStarttlsIsNeverUsedInClear)
{
    m_dovecot.AddMessage(Message("One", 1));
    std::string strError;
    ASSERT_TRUE(m_dovecot.Restart({}, strError)) << strError;
    const std::size_t nLogStart = m_dovecot.LogText().size();
    ASSERT_TRUE(Check(ServerFor(SEC_STARTTLS), SEC_STARTTLS, s_pCertificates->CaFile()));
    EXPECT_EQ(m_owner.m_vecCloseStatus, (std::vector<std::string>{"Error: the server does not offer STARTTLS"}));
    EXPECT_EQ(m_owner.m_vecEvents, (std::vector<int>{EV_CONNECT, EV_RECEIVE, EV_CLOSE}));
    EXPECT_TRUE(NoLoginSince(nLogStart)) << m_dovecot.LogText().substr(nLogStart);
}
