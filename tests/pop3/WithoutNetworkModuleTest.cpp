// A session in a program whose network module is missing: this test program
// lives where no lib/velmora/modules is beside its folder.
#include "fixtures/CTempStore.h"
#include "fixtures/CTraceRecorder.h"
#include "fixtures/WaitFor.h"
#include "pop3/CPop3Socket.h"
#include "pop3/CRecordingOwner.h"
#include "settings/CSeenRegister.h"

#include <QTest>

#include <gtest/gtest.h>

TEST(WithoutNetworkModule, CreateFailsAndTheCheckEndsWithTheReason)
{
    CTempStore store;
    CSeenRegister seen("pop.example.org", "bob");
    CPop3Socket pop3;
    CRecordingOwner owner(pop3);
    pop3.SetOwner(&owner);
    pop3.SetRegister(&seen);
    pop3.SetCredentials("bob", "secret");

    // Started as the main window starts a check, which looks at neither result.
    CTraceRecorder trace;
    EXPECT_FALSE(pop3.Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr));
    EXPECT_EQ(pop3.GetLastError(), SOCKET_ERROR_NO_NETWORK);
    EXPECT_FALSE(pop3.ConnectToServer("pop.example.org:995"));
    EXPECT_EQ(pop3.GetLastError(), SOCKET_ERROR_NO_NETWORK);
    EXPECT_TRUE(owner.m_vecEvents.empty());  // never from inside Connect
    ASSERT_TRUE(WaitFor([&] { return owner.Saw(EV_CLOSE); }, 5000));
    EXPECT_EQ(owner.m_vecEvents, (std::vector<int>{EV_CLOSE}));
    EXPECT_EQ(owner.m_vecCloseStatus,
              (std::vector<std::string>{"Error: Velmora's network module could not be loaded."}));
    EXPECT_EQ(pop3.GetHostName(), "pop.example.org");
    EXPECT_TRUE(trace.HasPrefix("module cannot load ")) << trace.Text();

    // Asked again, it fails the same way; a check abandoned before the
    // failure is told hears nothing more.
    owner.Clear();
    EXPECT_FALSE(pop3.Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr));
    EXPECT_FALSE(pop3.ConnectToServer("pop.example.org"));
    pop3.Abort();
    QTest::qWait(100);
    EXPECT_TRUE(owner.m_vecEvents.empty());
    EXPECT_FALSE(pop3.IsOpen());
    EXPECT_FALSE(pop3.IsConnected());
}
