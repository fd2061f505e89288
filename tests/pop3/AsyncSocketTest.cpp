// The platform socket's notification rules against a scripted peer on loopback.
#include "fixtures/CScriptedPop3Server.h"
#include "platform/net/CAsyncSocket.h"

#include <QEventLoop>
#include <QTest>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace
{
struct CNotice
{
    char chKind;  // 'c' connect, 'r' receive, 'x' close
    int nError;
    bool operator==(const CNotice& other) const
    {
        return chKind == other.chKind && nError == other.nError;
    }
};

void PrintTo(const CNotice& notice, std::ostream* pOut)
{
    *pOut << notice.chKind << "(" << notice.nError << ")";
}

// Records every notification, reading nReadSize bytes per receive notification.
class CRecordingSocket : public CAsyncSocket
{
public:
    std::vector<CNotice> m_vecNotices;
    std::string m_strData;
    int m_nReadSize = 4096;
    bool m_bInsideCall = false;       // set around our own calls into the socket
    bool m_bInsideNotice = false;
    bool m_bNested = false;           // a notification came from inside a call or another one
    bool m_bCloseOnFirstData = false;
    int m_nNestedWaitMs = 0;          // runs the event loop inside the first receive

    bool Sent(const std::string& strText)
    {
        m_bInsideCall = true;
        const int nSent = Send(strText.data(), static_cast<int>(strText.size()));
        m_bInsideCall = false;
        return nSent == static_cast<int>(strText.size());
    }

    bool Has(char chKind) const
    {
        for (const CNotice& notice : m_vecNotices)
            if (notice.chKind == chKind)
                return true;
        return false;
    }

protected:
    void Record(char chKind, int nError)
    {
        if (m_bInsideCall || m_bInsideNotice)
            m_bNested = true;
        m_vecNotices.push_back({chKind, nError});
    }
    void OnConnect(int nError) override { Record('c', nError); }
    void OnClose(int nError) override { Record('x', nError); }
    void OnReceive(int nError) override
    {
        Record('r', nError);
        if (nError != 0)
            return;
        m_bInsideNotice = true;
        std::string strBuffer(static_cast<std::size_t>(m_nReadSize), '\0');
        m_bInsideCall = true;
        const int nRead = Receive(strBuffer.data(), m_nReadSize);
        m_bInsideCall = false;
        if (nRead > 0)
            m_strData.append(strBuffer, 0, static_cast<std::size_t>(nRead));
        if (m_nNestedWaitMs > 0)
        {
            const int nWait = m_nNestedWaitMs;
            m_nNestedWaitMs = 0;
            QTest::qWait(nWait);
        }
        if (m_bCloseOnFirstData && nRead > 0)
        {
            m_bInsideCall = true;
            Close();
            m_bInsideCall = false;
        }
        m_bInsideNotice = false;
    }
};

// Runs the event loop until every event posted so far has been handled (a
// zero timer started now is delivered after them): the positive sign that a
// notification already on its way would have arrived.
void HandlePostedEvents()
{
    bool bHandled = false;
    QTimer::singleShot(0, [&] { bHandled = true; });
    ASSERT_TRUE(WaitFor([&] { return bHandled; }, 5000));
}

// Runs the event loop until nPeriods periods of nPeriodMs have passed on a
// timer started now: the positive sign that a timer of that period started
// earlier would have fired that often.
void WaitForPeriods(int nPeriodMs, int nPeriods)
{
    int nFired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++nFired; });
    timer.start(nPeriodMs);
    ASSERT_TRUE(WaitFor([&] { return nFired >= nPeriods; }, nPeriodMs * nPeriods + 5000));
}

class AsyncSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_server.Start(strError)) << strError;
    }

    void Connect()
    {
        ASSERT_TRUE(m_socket.Create());
        ASSERT_TRUE(m_socket.Connect(m_server.Server(), 110));
    }

    CScriptedPop3Server m_server;
    CRecordingSocket m_socket;
};
}  // namespace

TEST_F(AsyncSocketTest, DataLeftUnreadIsNotifiedAgain)
{
    const std::string strData(100, 'a');
    m_server.Raw(strData).WaitClose();
    m_socket.m_nReadSize = 7;
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_socket.m_strData.size() == strData.size(); }, 5000));
    EXPECT_EQ(m_socket.m_strData, strData);
    EXPECT_FALSE(m_socket.m_bNested);
    std::size_t nReceives = 0;
    for (const CNotice& notice : m_socket.m_vecNotices)
        nReceives += notice.chKind == 'r' ? 1 : 0;
    EXPECT_GE(nReceives, (strData.size() + 6) / 7);
    m_socket.Close();
    EXPECT_TRUE(m_server.WaitDone(5000)) << m_server.Verify().message();
}

TEST_F(AsyncSocketTest, OrderlyCloseComesAfterTheData)
{
    m_server.Line("-ERR going away").Close();
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_socket.Has('x'); }, 5000));
    EXPECT_EQ(m_socket.m_strData, "-ERR going away\r\n");
    ASSERT_FALSE(m_socket.m_vecNotices.empty());
    EXPECT_EQ(m_socket.m_vecNotices.front(), (CNotice{'c', 0}));
    EXPECT_EQ(m_socket.m_vecNotices.back(), (CNotice{'x', 0}));
    for (const CNotice& notice : m_socket.m_vecNotices)
        EXPECT_EQ(notice.nError, 0);
    // The handle stays until our own Close; receiving then finds the end.
    EXPECT_TRUE(m_socket.IsOpen());
    char ch = 0;
    EXPECT_EQ(m_socket.Receive(&ch, 1), 0);
    EXPECT_FALSE(m_socket.m_bNested);
}

TEST_F(AsyncSocketTest, EveryByteBeforeTheClose)
{
    // More than the socket buffers ahead, closed right after the last byte.
    std::string strData;
    for (int i = 0; strData.size() < 300000; ++i)
        strData += std::to_string(i) + "\r\n";
    m_server.Raw(strData).Close();
    m_socket.m_nReadSize = 19999;
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_socket.Has('x'); }, 10000));
    EXPECT_EQ(m_socket.m_strData.size(), strData.size());
    EXPECT_TRUE(m_socket.m_strData == strData);
    EXPECT_EQ(m_socket.m_vecNotices.back(), (CNotice{'x', 0}));
}

TEST_F(AsyncSocketTest, ResetIsAReceiveError)
{
    m_server.Line("+OK").Pause(20).Reset();
    Connect();
    ASSERT_TRUE(WaitFor(
        [&] { return !m_socket.m_vecNotices.empty() && m_socket.m_vecNotices.back().nError != 0; },
        5000));
    HandlePostedEvents();  // nothing more may follow
    EXPECT_EQ(m_socket.m_vecNotices.back(), (CNotice{'r', ECONNRESET}));
    EXPECT_FALSE(m_socket.Has('x'));
    EXPECT_EQ(m_socket.m_strData, "+OK\r\n");
}

TEST_F(AsyncSocketTest, NothingAfterOurOwnClose)
{
    // The peer's data and close are both on their way when we close.
    m_server.Raw("first\r\n").Raw("second\r\n").Close();
    m_socket.m_nReadSize = 3;
    m_socket.m_bCloseOnFirstData = true;
    Connect();
    ASSERT_TRUE(WaitFor([&] { return !m_socket.IsOpen(); }, 5000));
    const std::size_t nNotices = m_socket.m_vecNotices.size();
    // The peer has sent its data and closed; what Qt would make of it is
    // posted by the time the events posted so far are handled.
    ASSERT_TRUE(m_server.WaitDone()) << m_server.Verify();
    HandlePostedEvents();
    EXPECT_EQ(m_socket.m_vecNotices.size(), nNotices);
    EXPECT_EQ(m_socket.m_strData, "fir");
    EXPECT_FALSE(m_socket.m_bNested);
}

TEST_F(AsyncSocketTest, OneNotificationAtATime)
{
    // The first receive runs a nested event loop while more data arrives.
    m_server.Raw("a").Pause(5).Raw("b").Pause(5).Raw("c").WaitClose();
    m_socket.m_nNestedWaitMs = 60;
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_socket.m_strData == "abc"; }, 5000));
    EXPECT_FALSE(m_socket.m_bNested);
    m_socket.Close();
}

TEST_F(AsyncSocketTest, HostNameAndItsPort)
{
    // A name, resolved away from the GUI thread; the port of the server text wins.
    m_server.Line("+OK").WaitClose();
    ASSERT_TRUE(m_socket.Create());
    ASSERT_TRUE(m_socket.Connect("localhost:" + std::to_string(m_server.Port()), 9));
    ASSERT_TRUE(WaitFor([&] { return m_socket.m_strData == "+OK\r\n"; }, 10000));
    EXPECT_EQ(m_socket.m_vecNotices.front(), (CNotice{'c', 0}));
    m_socket.Close();
    EXPECT_TRUE(m_server.WaitDone(5000)) << m_server.Verify().message();
}

TEST_F(AsyncSocketTest, SendAndReceiveNeedAConnection)
{
    char ch = 0;
    EXPECT_EQ(m_socket.Send("x", 1), SOCKET_ERROR);
    EXPECT_EQ(m_socket.Receive(&ch, 1), SOCKET_ERROR);
    EXPECT_FALSE(m_socket.Connect(m_server.Server(), 110));
    ASSERT_TRUE(m_socket.Create());
    EXPECT_FALSE(m_socket.Create());
    EXPECT_EQ(m_socket.Send("x", 1), SOCKET_ERROR);
    EXPECT_EQ(m_socket.GetLastError(), ENOTCONN);
    m_socket.Close();
    EXPECT_FALSE(m_socket.IsOpen());
}

TEST_F(AsyncSocketTest, RefusedConnectionIsAConnectError)
{
    // A port nobody listens on: take a free one and let it go again.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string strServer = "127.0.0.1:" + std::to_string(probe.serverPort());
    probe.close();

    ASSERT_TRUE(m_socket.Create());
    ASSERT_TRUE(m_socket.Connect(strServer, 110));
    EXPECT_TRUE(m_socket.m_vecNotices.empty());  // never from inside Connect
    ASSERT_TRUE(WaitFor([&] { return m_socket.Has('c'); }, 5000));
    EXPECT_EQ(m_socket.m_vecNotices, (std::vector<CNotice>{{'c', ECONNREFUSED}}));
    EXPECT_TRUE(m_socket.IsOpen());
}

TEST_F(AsyncSocketTest, ServerTextThatIsNoHostAndPortIsAConnectError)
{
    // Refused at once, and told as the outcome of the attempt like any other.
    ASSERT_TRUE(m_socket.Create());
    EXPECT_FALSE(m_socket.Connect("127.0.0.1:99999", 110));
    EXPECT_EQ(m_socket.GetLastError(), SOCKET_ERROR_INVALID_PORT);
    EXPECT_TRUE(m_socket.m_vecNotices.empty());
    ASSERT_TRUE(WaitFor([&] { return m_socket.Has('c'); }, 5000));
    EXPECT_EQ(m_socket.m_vecNotices, (std::vector<CNotice>{{'c', SOCKET_ERROR_INVALID_PORT}}));
}

TEST_F(AsyncSocketTest, SilenceAfterTheLastByteIsAReceiveTimeout)
{
    m_server.Line("+OK hello").WaitClose();
    m_socket.SetTimeouts(1000, 200);
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_socket.m_vecNotices.size() >= 3; }, 5000));
    EXPECT_EQ(m_socket.m_vecNotices, (std::vector<CNotice>{{'c', 0}, {'r', 0}, {'r', ETIMEDOUT}}));
    EXPECT_EQ(m_socket.m_strData, "+OK hello\r\n");
    // One report: the socket stays failed until it is closed, however many
    // receive timeouts pass.
    WaitForPeriods(200, 2);
    EXPECT_EQ(m_socket.m_vecNotices.size(), 3u);
    char ch = 0;
    EXPECT_EQ(m_socket.Receive(&ch, 1), SOCKET_ERROR);
    EXPECT_EQ(m_socket.GetLastError(), ETIMEDOUT);
}

TEST(AsyncSocketServerText, SplitsHostAndPort)
{
    struct CCase
    {
        const char* pszServer;
        int nResult;
        const char* pszHost;
        unsigned nPort;
    };
    const CCase cases[] = {
        {"pop.example.com", 0, "pop.example.com", 110},
        {"pop.example.com:995", 0, "pop.example.com", 995},
        {"127.0.0.1:2110", 0, "127.0.0.1", 2110},
        {"[::1]:2110", 0, "::1", 2110},
        {"[::1]", 0, "::1", 110},
        {"::1", 0, "::1", 110},
        {"host:", SOCKET_ERROR_INVALID_PORT, "", 0},
        {"host:0", SOCKET_ERROR_INVALID_PORT, "", 0},
        {"host:65536", SOCKET_ERROR_INVALID_PORT, "", 0},
        {"127.0.0.1:99999", SOCKET_ERROR_INVALID_PORT, "", 0},
        {"host:12ab", SOCKET_ERROR_INVALID_PORT, "", 0},
        {"host:-1", SOCKET_ERROR_INVALID_PORT, "", 0},
        {"[::1]x", SOCKET_ERROR_INVALID_PORT, "", 0},
        {":110", SOCKET_ERROR_HOST_NOT_FOUND, "", 0},
        {"", SOCKET_ERROR_HOST_NOT_FOUND, "", 0},
        {"[::1", SOCKET_ERROR_HOST_NOT_FOUND, "", 0},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszServer);
        std::string strHost;
        unsigned nPort = 0;
        ASSERT_EQ(CAsyncSocket::ParseServer(test.pszServer, 110, strHost, nPort), test.nResult);
        EXPECT_EQ(CAsyncSocket::SplitHostPort(test.pszServer, 110, strHost, nPort), test.nResult == 0);
        if (test.nResult == 0)
        {
            EXPECT_EQ(strHost, test.pszHost);
            EXPECT_EQ(nPort, test.nPort);
        }
    }
}
