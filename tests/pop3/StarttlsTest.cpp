// STARTTLS refused or tampered with, and a server below TLS 1.2, against the
// scripted server: the check ends with its reason and nothing of the account
// goes out in clear.
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTestCertificates.h"
#include "fixtures/CTlsRelay.h"
#include "pop3/CPop3Socket.h"
#include "pop3/CRecordingOwner.h"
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
    const char* pszStatus;
    bool bHandshakeStarted;  // the client went on to TLS (its hello follows "stls")
};

class StarttlsTest : public ::testing::TestWithParam<CCase>
{
};

const CCase CASES[] = {
    {"refused", [](CScriptedPop3Server& server) { server.Line("-ERR not offered").WaitClose(); },
     "Error: the server does not offer STARTTLS", false},
    {"connection closed", [](CScriptedPop3Server& server) { server.Close(); },
     "Error: the server does not offer STARTTLS", false},
    {"reply injected with the +OK",
     [](CScriptedPop3Server& server) { server.Raw("+OK Begin TLS\r\n+OK 1 messages\r\n").WaitClose(); },
     "Error: the server sent data before the secure connection began", false},
    {"reply injected after the +OK",
     [](CScriptedPop3Server& server) { server.Line("+OK Begin TLS").Pause(100).Line("+OK 1 messages").WaitClose(); },
     "Error: the secure connection could not be made (the server did not answer in TLS)", true},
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

    CPop3Socket pop3;
    CRecordingOwner owner{pop3};
    CSeenRegister seen(server.Server(), "");
    pop3.SetOwner(&owner);
    pop3.SetRegister(&seen);
    pop3.SetCredentials("bob", "secret");
    pop3.SetSecurity(SEC_STARTTLS, {});
    pop3.Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr);
    ASSERT_TRUE(pop3.ConnectToServer(server.Server()));
    ASSERT_TRUE(WaitFor([&] { return owner.Saw(EV_CLOSE); }, 10000));
    EXPECT_TRUE(server.WaitDone());

    EXPECT_EQ(owner.m_vecCloseStatus, (std::vector<std::string>{testCase.pszStatus}));
    EXPECT_EQ(owner.m_vecEvents, (std::vector<int>{EV_CONNECT, EV_RECEIVE, EV_CLOSE}));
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

    CPop3Socket pop3;
    CRecordingOwner owner{pop3};
    pop3.SetOwner(&owner);
    pop3.SetRegister(&seen);
    pop3.SetCredentials("bob", "secret");
    pop3.SetSecurity(SEC_TLS, {certificates.CaFile(), {}});
    pop3.Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr);
    ASSERT_TRUE(pop3.ConnectToServer("localhost:" + std::to_string(relay.Port())));
    ASSERT_TRUE(WaitFor([&] { return owner.Saw(EV_CLOSE); }, 10000));
    EXPECT_EQ(owner.m_vecCloseStatus,
              (std::vector<std::string>{
                  "Error: the secure connection could not be made (the server does not offer TLS 1.2 or later)"}));
    EXPECT_EQ(server.Received(), "");
}
