// STARTTLS refused or tampered with, and a server below TLS 1.2, against the
// scripted server: the check ends with its reason and nothing of the account
// goes out in clear.
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTestCertificates.h"
#include "fixtures/CTlsRelay.h"
#include "pop3/CPop3Session.h"
#include "pop3/CSessionRecorder.h"
#include "settings/CSeenRegister.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace
{
struct CCase
{
    const char* pszName;
    std::function<void(CScriptedPop3Server&)> fnScript;  // after the greeting and "stls"
    ECheckStatus eStatus;
    ETlsProblem eProblem;
    bool bHandshakeStarted;  // the client went on to TLS (its hello follows "stls")
};

class StarttlsTest : public ::testing::TestWithParam<CCase>
{
};

const CCase CASES[] = {
    {"refused", [](CScriptedPop3Server& server) { server.Line("-ERR not offered").WaitClose(); },
     ECheckStatus::NoStarttls, TLS_PROBLEM_NONE, false},
    {"connection closed", [](CScriptedPop3Server& server) { server.Close(); },
     ECheckStatus::NoStarttls, TLS_PROBLEM_NONE, false},
    // Only +OK starts TLS: an IMAP server on the port answers BAD to "stls".
    {"an IMAP server's BAD", [](CScriptedPop3Server& server) { server.Line("stls BAD Error in IMAP command").WaitClose(); },
     ECheckStatus::NoStarttls, TLS_PROBLEM_NONE, false},
    {"an answer that is neither", [](CScriptedPop3Server& server) { server.Line("OK").WaitClose(); },
     ECheckStatus::NoStarttls, TLS_PROBLEM_NONE, false},
    {"reply injected with the +OK",
     [](CScriptedPop3Server& server) { server.Raw("+OK Begin TLS\r\n+OK 1 messages\r\n").WaitClose(); },
     ECheckStatus::Injected, TLS_PROBLEM_NONE, false},
    {"reply injected after the +OK",
     [](CScriptedPop3Server& server) { server.Line("+OK Begin TLS").Pause(100).Line("+OK 1 messages").WaitClose(); },
     ECheckStatus::Tls, TLS_PROBLEM_NOT_TLS, true},
};

TEST_P(StarttlsTest, EndsBeforeTheAccountGoesOut)
{
    const CCase& testCase = GetParam();
    CTempStore store;
    CScriptedPop3Server server;
    server.Line("+OK ready").Expect("stls");
    testCase.fnScript(server);
    std::string strError;
    ASSERT_TRUE(server.Start(strError)) << strError;

    CSeenRegister seen(server.Server(), "");
    CPop3Session session;
    CSessionRecorder recorder(session);
    recorder.Start(Request(server.Server(), ESecurity::StartTls), &seen);
    ASSERT_TRUE(recorder.WaitForOutcome());
    EXPECT_TRUE(server.WaitDone());

    EXPECT_EQ(recorder.Outcome().eStatus, testCase.eStatus);
    EXPECT_EQ(recorder.Outcome().eTlsProblem, testCase.eProblem);
    EXPECT_EQ(recorder.Events(), (std::vector<E>{E::Connect, E::Receive, E::Close}));
    const std::string strSent = server.Received();
    EXPECT_EQ(strSent.rfind("stls\r\n", 0), 0u) << CScriptedPop3Server::Escape(strSent);
    if (testCase.bHandshakeStarted)
        // A TLS handshake record follows (content type 22), and nothing in clear.
        EXPECT_TRUE(strSent.size() > 6 && strSent[6] == '\x16') << CScriptedPop3Server::Escape(strSent);
    else
        // A goodbye at most.
        EXPECT_TRUE(strSent == "stls\r\n" || strSent == "stls\r\nquit\r\n") << CScriptedPop3Server::Escape(strSent);
    EXPECT_EQ(strSent.find("user"), std::string::npos);
    EXPECT_EQ(strSent.find("bob"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, StarttlsTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CCase>& info) {
                             std::string strName = info.param.pszName;
                             for (char& c : strName)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return strName;
                         });
}  // namespace

// A server that offers only TLS 1.1 is refused before anything is sent.
TEST(TlsProtocol, BelowTls12IsRefused)
{
    CTempStore store;
    CSeenRegister seen("pop.example.com", "");
    CTestCertificates certificates;
    std::string strError;
    ASSERT_TRUE(certificates.Make(strError)) << strError;
    CScriptedPop3Server server;
    server.Line("+OK ready").WaitClose();
    ASSERT_TRUE(server.Start(strError)) << strError;
    CTlsRelay relay;
    relay.OfferOnlyTls11();
    ASSERT_TRUE(relay.Start(certificates.CertFile(CTestCertificates::CERT_GOOD),
                            certificates.KeyFile(CTestCertificates::CERT_GOOD), server.Port(), strError))
        << strError;

    CPop3Session session;
    CSessionRecorder recorder(session);
    recorder.Start(Request("localhost:" + std::to_string(relay.Port()), ESecurity::Tls, {certificates.CaFile(), {}}),
                   &seen);
    ASSERT_TRUE(recorder.WaitForOutcome());
    EXPECT_EQ(recorder.Outcome().eStatus, ECheckStatus::Tls);
    EXPECT_EQ(recorder.Outcome().eTlsProblem, TLS_PROBLEM_OLD_PROTOCOL);
    EXPECT_EQ(server.Received(), "");
}

// A secure connection that ends in the handshake is told by what the peer
// did (its TLS alert, its plain text, its close), whatever words the TLS
// library puts to it.
TEST(TlsProtocol, HandshakeFailuresByWhatThePeerDid)
{
    struct CCase
    {
        const char* pszName;
        std::string strAnswer;  // the peer's bytes in answer to the client's hello
        ETlsProblem eProblem;
    };
    // A fatal alert record of TLS 1.2: level 2, then the alert's number.
    const auto alert = [](char chDescription) { return std::string("\x15\x03\x03\x00\x02\x02", 6) + chDescription; };
    const CCase cases[] = {
        {"protocol_version", alert(70), TLS_PROBLEM_OLD_PROTOCOL},
        {"handshake_failure", alert(40), TLS_PROBLEM_NO_COMMON_CIPHER},
        {"insufficient_security", alert(71), TLS_PROBLEM_NO_COMMON_CIPHER},
        {"clear text", "+OK POP3 ready\r\n", TLS_PROBLEM_NOT_TLS},
        {"internal_error", alert(80), TLS_PROBLEM_HANDSHAKE},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        CTempStore store;
        CScriptedPop3Server server;
        server.Pause(50).Raw(test.strAnswer).WaitClose();
        std::string strError;
        ASSERT_TRUE(server.Start(strError)) << strError;
        CSeenRegister seen(server.Server(), "");
        CPop3Session session;
        CSessionRecorder recorder(session);
        recorder.Start(Request(server.Server(), ESecurity::Tls), &seen);
        ASSERT_TRUE(recorder.WaitForOutcome());
        EXPECT_EQ(recorder.Outcome().eStatus, ECheckStatus::Tls);
        EXPECT_EQ(recorder.Outcome().eTlsProblem, test.eProblem);
        EXPECT_EQ(server.Received().find("bob"), std::string::npos);
    }
}
