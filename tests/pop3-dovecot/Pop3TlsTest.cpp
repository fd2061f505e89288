// Secure checks of a real POP3 server: a private Dovecot with TLS from the
// first byte and with STLS, serving certificates made for the test run.
#include "fixtures/CDovecotServer.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTestCertificates.h"
#include "pop3/CPop3Session.h"
#include "pop3/CSessionRecorder.h"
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

// The number goes into the Message-ID, which keeps messages with equal subjects apart.
std::string Message(const std::string& strSubject, int nNumber)
{
    return "From: Ana <ana@example.org>\r\n"
           "To: tester@example.org\r\n"
           "Subject: " + strSubject + "\r\n"
           "Message-ID: <tls" + std::to_string(nNumber) + "@example.org>\r\n"
           "\r\n"
           "Body.\r\n";
}

// The certificates are made once and shared by the suite, while each test starts its own Dovecot,
// store and session. Tests may therefore restart the server with another certificate without
// affecting one another.
class Pop3TlsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pCertificates = std::make_unique<CTestCertificates>();
        std::string strError;
        // The error is kept instead of asserted here; SetUp asserts it, so each test fails with
        // the reason before it touches the certificate files.
        if (!s_pCertificates->Make(strError))
            s_strCertificateError = strError;
    }
    static void TearDownTestSuite() { s_pCertificates.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_strCertificateError.empty()) << s_strCertificateError;
        std::string strError;
        // Every test begins with the good certificate. Those that need another one, or none, call
        // Restart.
        ASSERT_TRUE(m_dovecot.Start(Tls(CTestCertificates::CERT_GOOD), strError)) << strError;
    }

    static CDovecotServer::CTls Tls(EKind eKind)
    {
        return {s_pCertificates->CertFile(eKind), s_pCertificates->KeyFile(eKind)};
    }

    // STARTTLS begins in clear text and therefore shares the plain port with ESecurity::None; only
    // TLS from the first byte has a port of its own.
    std::string ServerFor(ESecurity eSecurity, const std::string& strHost = "127.0.0.1") const
    {
        return strHost + ":" + std::to_string(eSecurity == ESecurity::Tls ? m_dovecot.TlsPort() : m_dovecot.Port());
    }

    // One check as the check core runs it; true when it ended with an outcome.
    bool Check(const std::string& strServer, ESecurity eSecurity, const std::string& strCaFile,
               const std::string& strPin = {})
    {
        // Drops the events and outcome of the previous check, so that what is waited for and
        // compared below belongs to this one.
        m_recorder.Clear();
        // Built anew for each check from the server text and the user. What one check learned
        // reaches the next through the store, not through this object. It is a member because the
        // session gets a plain pointer to it and works on after Start has returned.
        m_pSeen = std::make_unique<CSeenRegister>(strServer, m_dovecot.User());
        CSessionRequest request = Request(strServer, eSecurity, {strCaFile, strPin});
        request.strAccount = m_dovecot.User();
        request.strPassword = m_dovecot.Password();
        m_recorder.Start(request, m_pSeen.get());
        return m_recorder.WaitForOutcome(20000);
    }
    const CCheckOutcome& Outcome() const { return m_recorder.Outcome(); }

    // Dovecot logs the end of every login connection, naming the user once a
    // login was attempted: true when the connections since nLogStart ended
    // without one.
    bool NoLoginSince(std::size_t nLogStart)
    {
        // The result of the wait is not needed: after a timeout the search below finds no
        // "Disconnected" and the method returns false. Waiting matters because a missing user name
        // proves something only once the end of the connection has been logged.
        WaitFor(
            [&] { return m_dovecot.LogText().find("Disconnected", nLogStart) != std::string::npos; }, 5000);
        // Both searches use one copy of the log, cut at nLogStart, so logins of earlier checks in
        // the same test don't count.
        const std::string strLog = m_dovecot.LogText().substr(nLogStart);
        return strLog.find("Disconnected") != std::string::npos
               && strLog.find("user=<" + m_dovecot.User() + ">") == std::string::npos;
    }

    // Static because SetUpTestSuite runs without a fixture object; TearDownTestSuite releases it
    // after the last test of the suite.
    static std::unique_ptr<CTestCertificates> s_pCertificates;
    static std::string s_strCertificateError;

    CDovecotServer m_dovecot;
    CTempStore m_store;
    std::unique_ptr<CSeenRegister> m_pSeen;
    // Has to stay ahead of the recorder, which is built from it and destroyed before it.
    CPop3Session m_session;
    CSessionRecorder m_recorder{m_session};
};

std::unique_ptr<CTestCertificates> Pop3TlsTest::s_pCertificates;
std::string Pop3TlsTest::s_strCertificateError;
}  // namespace

TEST_F(Pop3TlsTest, EveryConnectionKindFindsTheNewMessage)
{
    struct CCase
    {
        const char* pszName;
        ESecurity eSecurity;
        const char* pszHost;
    };
    // Clear text first: each secure kind must report what it reported.
    const CCase aCases[] = {
        {"None", ESecurity::None, "127.0.0.1"},
        {"SSL/TLS to an address", ESecurity::Tls, "127.0.0.1"},
        {"SSL/TLS to a name", ESecurity::Tls, "localhost"},
        {"STARTTLS", ESecurity::StartTls, "127.0.0.1"},
    };
    // Filled by the None row, which therefore has to stay first in the table; the later rows are
    // compared with it.
    std::vector<E> vecClearEvents;
    int nNumber = 0;
    for (const CCase& testCase : aCases)
    {
        SCOPED_TRACE(testCase.pszName);
        // The None and STARTTLS rows yield the same server text, so the STARTTLS row may meet a
        // register that already holds ids. That is why the number of new messages is asserted only
        // after the second check.
        const std::string strServer = ServerFor(testCase.eSecurity, testCase.pszHost);
        // The first check learns the mailbox, the second finds what came since.
        m_dovecot.AddMessage(Message("Old", ++nNumber));
        ASSERT_TRUE(Check(strServer, testCase.eSecurity, s_pCertificates->CaFile()));
        EXPECT_EQ(Outcome().eStatus, ECheckStatus::Ok);
        EXPECT_EQ(Outcome().bEncrypted, testCase.eSecurity != ESecurity::None);
        // The number rises twice per row: the first row adds messages 1 and 2, the second 3 and 4.
        // The subjects "Secure 2", "Secure 4" and so on differ, so an older message can't pass for
        // the new one.
        const std::string strSubject = "Secure " + std::to_string(++nNumber);
        m_dovecot.AddMessage(Message(strSubject, nNumber));
        ASSERT_TRUE(Check(strServer, testCase.eSecurity, s_pCertificates->CaFile()));
        if (testCase.eSecurity == ESecurity::None)
            vecClearEvents = m_recorder.Events();
        // In the None row this compares the list with itself; from the second row on it shows that
        // encryption changes nothing in the reported events.
        EXPECT_EQ(m_recorder.Events(), vecClearEvents);
        EXPECT_TRUE(Outcome().HasResult());
        EXPECT_EQ(Outcome().nNew, 1);
        ASSERT_EQ(Outcome().vecNew.size(), 1u);
        EXPECT_EQ(Outcome().vecNew.front().strSubject, strSubject);
    }
}

TEST_F(Pop3TlsTest, CertificateCases)
{
    struct CCase
    {
        const char* pszName;
        EKind eCertificate;
        ESecurity eSecurity;
        const char* pszHost;
        bool bCaFile;      // the test authority is trusted
        ETlsProblem eProblem;  // TLS_PROBLEM_NONE for a check that passed
        const char* pszNames;  // the certificate's names, for another name
    };
    // The first two rows use the same certificate and differ only in whether its authority is
    // trusted. The self-signed rows do trust the test authority, which doesn't help, as it didn't
    // issue that certificate. Rows with the same certificate stand together to save restarts.
    const CCase aCases[] = {
        {"good, by address", CTestCertificates::CERT_GOOD, ESecurity::Tls, "127.0.0.1", true, TLS_PROBLEM_NONE, ""},
        {"good, authority not trusted", CTestCertificates::CERT_GOOD, ESecurity::Tls, "127.0.0.1", false,
         TLS_PROBLEM_UNKNOWN_ISSUER, ""},
        {"self-signed", CTestCertificates::CERT_SELF_SIGNED, ESecurity::Tls, "localhost", true,
         TLS_PROBLEM_SELF_SIGNED, ""},
        {"self-signed over STARTTLS", CTestCertificates::CERT_SELF_SIGNED, ESecurity::StartTls, "127.0.0.1", true,
         TLS_PROBLEM_SELF_SIGNED, ""},
        {"another name", CTestCertificates::CERT_OTHER_NAME, ESecurity::Tls, "localhost", true,
         TLS_PROBLEM_OTHER_NAME, "mail.example.org"},
        {"another name, by address", CTestCertificates::CERT_OTHER_NAME, ESecurity::StartTls, "127.0.0.1", true,
         TLS_PROBLEM_OTHER_NAME, "mail.example.org"},
        {"expired", CTestCertificates::CERT_EXPIRED, ESecurity::Tls, "127.0.0.1", true,
         TLS_PROBLEM_EXPIRED, ""},
    };
    m_dovecot.AddMessage(Message("One", 1));
    // Remembers what the server presents now, so it restarts only on a change: three times for the
    // seven rows, before the first self-signed, the first other-name and the expired one.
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
        // Taken after a possible restart and right before the check, so that NoLoginSince judges
        // only what this check's connection logged.
        const std::size_t nLogStart = m_dovecot.LogText().size();
        ASSERT_TRUE(Check(ServerFor(testCase.eSecurity, testCase.pszHost), testCase.eSecurity,
                          testCase.bCaFile ? s_pCertificates->CaFile() : std::string()));
        const bool bPassed = testCase.eProblem == TLS_PROBLEM_NONE;
        EXPECT_EQ(Outcome().eStatus, bPassed ? ECheckStatus::Ok : ECheckStatus::Tls);
        EXPECT_EQ(Outcome().eTlsProblem, testCase.eProblem);
        EXPECT_EQ(Outcome().bCertificateProblem, !bPassed);
        // The rest applies to refused certificates only. A check that passed has logged in, so
        // NoLoginSince would rightly be false for it.
        if (bPassed)
            continue;
        const CCertificateReport& report = Outcome().certificate;
        if (*testCase.pszNames != '\0')
            EXPECT_EQ(report.strNames, testCase.pszNames);
        // Nothing of the account went out: Dovecot saw the connection end
        // without a login attempt.
        EXPECT_TRUE(NoLoginSince(nLogStart)) << m_dovecot.LogText().substr(nLogStart);
        EXPECT_EQ(report.strHost, testCase.pszHost);
        // The fingerprint ties the report to the certificate served in this row, so a report left
        // over from another one would be noticed.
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
    // The server text below is built after this restart and used again after the later ones, so
    // the test counts on Dovecot keeping its TLS port.
    ASSERT_TRUE(m_dovecot.Restart(Tls(CTestCertificates::CERT_SELF_SIGNED), strError)) << strError;
    const std::string strServer = ServerFor(ESecurity::Tls);

    // The user trusted it once (the fingerprint as pasted: lower case, colons).
    std::string strPasted;
    // A SHA-256 fingerprint has 64 hex digits. They are joined as 32 pairs with 31 colons, 95
    // characters in all: "AB12..." becomes "AB:12:...".
    for (std::size_t i = 0; i < 64; i += 2)
        strPasted += (i == 0 ? "" : ":") + s_pCertificates->Sha256(CTestCertificates::CERT_SELF_SIGNED).substr(i, 2);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can have.
    for (char& c : strPasted)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    CSettingsStore::SetPinnedCertificate(strServer, strPasted);
    const std::string strPin = CSettingsStore::PinnedCertificate(strServer);
    // The stored pin has to come back in the form Sha256 gives, without colons and in its letter
    // case, or it would not match the certificate in the checks below.
    ASSERT_EQ(strPin, s_pCertificates->Sha256(CTestCertificates::CERT_SELF_SIGNED));

    // No authority file is given, so the pin alone has to let the self-signed certificate through.
    ASSERT_TRUE(Check(strServer, ESecurity::Tls, {}, strPin));
    EXPECT_EQ(Outcome().eStatus, ECheckStatus::Ok);
    // The pin was saved under the TLS server text, but Check receives it directly; this shows that
    // it works over STARTTLS as well.
    ASSERT_TRUE(Check(ServerFor(ESecurity::StartTls), ESecurity::StartTls, {}, strPin));
    EXPECT_EQ(Outcome().eStatus, ECheckStatus::Ok);

    // Another certificate that fails verification is not the trusted one.
    ASSERT_TRUE(m_dovecot.Restart(Tls(CTestCertificates::CERT_SELF_SIGNED_2), strError)) << strError;
    ASSERT_TRUE(Check(strServer, ESecurity::Tls, {}, strPin));
    EXPECT_EQ(Outcome().eStatus, ECheckStatus::Tls);
    // The overall problem is the change, while vecProblems below still names what verification
    // itself found, here the self-signed certificate.
    EXPECT_EQ(Outcome().eTlsProblem, TLS_PROBLEM_CHANGED);
    ASSERT_TRUE(Outcome().bCertificateProblem);
    const CCertificateReport& report = Outcome().certificate;
    // The report carries both fingerprints, the trusted one and the one now presented, so the two
    // can be told apart.
    EXPECT_EQ(report.strPinnedSha256, strPin);
    EXPECT_EQ(report.strSha256, s_pCertificates->Sha256(CTestCertificates::CERT_SELF_SIGNED_2));
    EXPECT_EQ(report.vecProblems, (std::vector<int>{TLS_PROBLEM_SELF_SIGNED}));

    // One that passes verification needs no trust.
    ASSERT_TRUE(m_dovecot.Restart(Tls(CTestCertificates::CERT_GOOD), strError)) << strError;
    // The pin still belongs to the first self-signed certificate. It only adds an exception for a
    // certificate that fails verification and does not restrict one that passes.
    ASSERT_TRUE(Check(strServer, ESecurity::Tls, s_pCertificates->CaFile(), strPin));
    EXPECT_EQ(Outcome().eStatus, ECheckStatus::Ok);
}

TEST_F(Pop3TlsTest, ServerWithoutStarttlsIsNeverUsedInClear)
{
    m_dovecot.AddMessage(Message("One", 1));
    std::string strError;
    // Without certificate and key files the server has no TLS to offer, so a STARTTLS check can't
    // switch to encryption.
    ASSERT_TRUE(m_dovecot.Restart({}, strError)) << strError;
    const std::size_t nLogStart = m_dovecot.LogText().size();
    ASSERT_TRUE(Check(ServerFor(ESecurity::StartTls), ESecurity::StartTls, s_pCertificates->CaFile()));
    // Has a status of its own, apart from the ECheckStatus::Tls that a refused certificate gives.
    EXPECT_EQ(Outcome().eStatus, ECheckStatus::NoStarttls);
    // The exact list shows that the check ends after a single Receive and does not go on to log in
    // over the clear connection.
    EXPECT_EQ(m_recorder.Events(), (std::vector<E>{E::Connect, E::Receive, E::Close}));
    EXPECT_TRUE(NoLoginSince(nLogStart)) << m_dovecot.LogText().substr(nLogStart);
}
