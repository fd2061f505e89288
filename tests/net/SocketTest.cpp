// The socket's signal rules and the server text, against a scripted peer on loopback.
#include "fixtures/CScriptedPop3Server.h"
#include "net/CServerText.h"
#include "net/CSocket.h"

#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
enum class ENotice
{
    Connected,
    Readable,
    Closed,
    Failed,
};

// One recorded signal. eError counts only for Failed; its default lets the other kinds be built
// from the kind alone, as in {ENotice::Closed}.
struct CNotice
{
    ENotice eKind;
    ESocketError eError = ESocketError::Other;  // Failed only
    bool operator==(const CNotice& other) const
    {
        // Two notices of one kind are equal whatever eError holds, except for Failed: there Reset
        // and Refused differ, so a whole expected sequence can be compared with one EXPECT_EQ.
        return eKind == other.eKind && (eKind != ENotice::Failed || eError == other.eError);
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CNotice. A failed comparison then shows 0 for Connected, and 3 with the error in parentheses for
// Failed.
void PrintTo(const CNotice& notice, std::ostream* pOut)
{
    *pOut << static_cast<int>(notice.eKind);
    if (notice.eKind == ENotice::Failed)
        *pOut << "(" << static_cast<int>(notice.eError) << ")";
}

const CNotice CONNECTED{ENotice::Connected};
const CNotice READABLE{ENotice::Readable};
const CNotice CLOSED{ENotice::Closed};
CNotice Failed(ESocketError eError)
{
    return {ENotice::Failed, eError};
}

// Records every signal of its socket, reading nReadSize bytes at each Readable.
class CRecorder : public QObject
{
public:
    // The recorder has to exist before Connect is called, or early signals go unrecorded. Having
    // this as the context object ends the connections together with the recorder.
    explicit CRecorder(CSocket& socket) : m_socket(socket)
    {
        connect(&socket, &CSocket::Connected, this, [this] { Record({ENotice::Connected}); });
        connect(&socket, &CSocket::Closed, this, [this] { Record({ENotice::Closed}); });
        connect(&socket, &CSocket::Failed, this, [this](ESocketError eError) { Record({ENotice::Failed, eError}); });
        connect(&socket, &CSocket::Readable, this, [this] { OnReadable(); });
    }

    std::vector<CNotice> m_vecNotices;
    std::string m_strData;
    // Upper limit handed to each Read. A value below the size of the arriving data leaves a rest
    // in the socket, which then has to signal Readable again.
    std::size_t m_nReadSize = 4096;
    bool m_bInsideCall = false;  // set around our own calls into the socket
    // Stays set from just after a Readable is recorded until its handler returns, a nested event
    // loop included.
    bool m_bInsideNotice = false;
    bool m_bNested = false;      // a signal came from inside a call or another signal
    bool m_bCloseOnFirstData = false;
    int m_nNestedWaitMs = 0;     // runs the event loop inside the first Readable

    bool Has(ENotice eKind) const
    {
        for (const CNotice& notice : m_vecNotices)
            if (notice.eKind == eKind)
                return true;
        return false;
    }
    std::size_t Count(ENotice eKind) const
    {
        std::size_t n = 0;
        for (const CNotice& notice : m_vecNotices)
            n += notice.eKind == eKind ? 1 : 0;
        return n;
    }
    // The notices without the Readables, which come as often as the pieces do.
    std::vector<CNotice> Ends() const
    {
        std::vector<CNotice> vecEnds;
        for (const CNotice& notice : m_vecNotices)
            if (notice.eKind != ENotice::Readable)
                vecEnds.push_back(notice);
        return vecEnds;
    }
    bool Sent(const std::string& strText)
    {
        m_bInsideCall = true;
        const bool bSent = m_socket.Send(strText);
        m_bInsideCall = false;
        return bSent;
    }

private:
    void Record(const CNotice& notice)
    {
        // The flags are looked at as the signal arrives. m_bNested is not cleared again, so one
        // check at the end of a test covers its whole run.
        if (m_bInsideCall || m_bInsideNotice)
            m_bNested = true;
        m_vecNotices.push_back(notice);
    }
    void OnReadable()
    {
        // Recorded before m_bInsideNotice is set; the other way round each Readable would count
        // itself as nested.
        Record({ENotice::Readable});
        m_bInsideNotice = true;
        m_bInsideCall = true;
        // Successive reads have to add to m_strData: the tests compare it with the complete text
        // the peer sent, however many pieces that took.
        const std::size_t nRead = m_socket.Read(m_strData, m_nReadSize);
        m_bInsideCall = false;
        if (m_nNestedWaitMs > 0)
        {
            // The wait is copied and cleared first, so that only one Readable runs a nested loop.
            // A second one arriving inside qWait would otherwise start another wait within it.
            const int nWait = m_nNestedWaitMs;
            m_nNestedWaitMs = 0;
            QTest::qWait(nWait);
        }
        // Closes from within the handler, the hardest moment for the socket: its own signal is
        // still being delivered and more data may be pending.
        if (m_bCloseOnFirstData && nRead > 0)
        {
            m_bInsideCall = true;
            m_socket.Close();
            m_bInsideCall = false;
        }
        m_bInsideNotice = false;
    }

    CSocket& m_socket;
};

// Runs the event loop until every event posted so far has been handled (a
// zero timer started now is delivered after them): the positive sign that a
// signal already on its way would have arrived.
void HandlePostedEvents()
{
    // A failed ASSERT here leaves only this helper, not the calling test, though the test is still
    // marked as failed.
    bool bHandled = false;
    QTimer::singleShot(0, [&] { bHandled = true; });
    ASSERT_TRUE(WaitFor([&] { return bHandled; }, 5000));
}

// Runs the event loop until nPeriods periods of nPeriodMs have passed on a
// timer started now.
void WaitForPeriods(int nPeriodMs, int nPeriods)
{
    // Counts timeouts delivered by the event loop instead of reading a clock, so the loop has
    // really been running meanwhile. For 200 ms and 2 periods the wait takes about 400 ms and
    // gives up after 5400 ms.
    int nFired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++nFired; });
    timer.start(nPeriodMs);
    ASSERT_TRUE(WaitFor([&] { return nFired >= nPeriods; }, nPeriodMs * nPeriods + 5000));
}

// Listening on port 0 makes the system choose a free port. Once the probe is closed nobody listens
// there, so a connection to the returned address is refused.
std::string FreeLoopbackServer()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return {};
    const std::string strServer = "127.0.0.1:" + std::to_string(probe.serverPort());
    probe.close();
    return strServer;
}

class SocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its server.
        std::string strError;
        ASSERT_TRUE(m_server.Start(strError)) << strError;
    }

    // 110 applies only when the server text names no port; HostNameAndItsPort checks that a port
    // in the text wins.
    void Connect() { m_socket.Connect(m_server.Server(), 110, false, {}); }

    CScriptedPop3Server m_server;
    // Declared before the recorder, which takes a reference to it: members are built in this order
    // and destroyed in reverse, so the recorder goes first.
    CSocket m_socket;
    CRecorder m_recorder{m_socket};
};
}  // namespace

TEST_F(SocketTest, DataLeftUnreadIsReadableAgain)
{
    const std::string strData(100, 'a');
    // The peer sends nothing after these 100 bytes, so the later Readables can't be owed to new
    // data; the socket has to repeat the signal for what is left.
    m_server.Raw(strData).WaitClose();
    m_recorder.m_nReadSize = 7;
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_recorder.m_strData.size() == strData.size(); }, 5000));
    EXPECT_EQ(m_recorder.m_strData, strData);
    EXPECT_FALSE(m_recorder.m_bNested);
    // Rounded up, 100 bytes at 7 a read take (100 + 6) / 7 = 15 Readables: 14 full reads give 98
    // bytes, the last one 2. It is a lower bound, as the data may arrive in smaller pieces.
    EXPECT_GE(m_recorder.Count(ENotice::Readable), (strData.size() + 6) / 7);
    // The script waits for our close, so this has to come before WaitDone.
    m_socket.Close();
    EXPECT_TRUE(m_server.WaitDone(5000)) << m_server.Verify().message();
}

TEST_F(SocketTest, OrderlyCloseComesAfterTheData)
{
    m_server.Line("-ERR going away").Close();
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_recorder.Has(ENotice::Closed); }, 5000));
    EXPECT_EQ(m_recorder.m_strData, "-ERR going away\r\n");
    EXPECT_EQ(m_recorder.Ends(), (std::vector<CNotice>{CONNECTED, CLOSED}));
    // Ends() drops the Readables and so can't show one that came after the close; the last entry
    // of the full list does.
    EXPECT_EQ(m_recorder.m_vecNotices.back(), CLOSED);
    EXPECT_FALSE(m_recorder.m_bNested);
}

TEST_F(SocketTest, EveryByteBeforeTheClose)
{
    // More than the socket buffers ahead, closed right after the last byte.
    std::string strData;
    // Numbered lines make every part of the text different, so a lost, repeated or swapped piece
    // changes the result even where the size stays right.
    for (int i = 0; strData.size() < 300000; ++i)
        strData += std::to_string(i) + "\r\n";
    m_server.Raw(strData).Close();
    // Does not divide the data evenly: 15 reads give 299985 bytes, so at least 16 are needed, the
    // last of them a partial one.
    m_recorder.m_nReadSize = 19999;
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_recorder.Has(ENotice::Closed); }, 10000));
    EXPECT_EQ(m_recorder.m_strData.size(), strData.size());
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing both texts of 300000
    // bytes.
    EXPECT_TRUE(m_recorder.m_strData == strData);
    EXPECT_EQ(m_recorder.m_vecNotices.back(), CLOSED);
}

TEST_F(SocketTest, ResetIsAFailure)
{
    // The pause lets the line be read before the reset, since a TCP reset may discard data that
    // was received but not yet read.
    m_server.Line("+OK").Pause(20).Reset();
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_recorder.Has(ENotice::Failed); }, 5000));
    HandlePostedEvents();  // nothing more may follow
    EXPECT_EQ(m_recorder.Ends(), (std::vector<CNotice>{CONNECTED, Failed(ESocketError::Reset)}));
    EXPECT_EQ(m_recorder.m_strData, "+OK\r\n");
}

TEST_F(SocketTest, NothingAfterOurOwnClose)
{
    // The peer's data and close are both on their way when we close.
    m_server.Raw("first\r\n").Raw("second\r\n").Close();
    // Only "fir" of "first" is taken before the close, so unread data remains that must not be
    // signalled any more.
    m_recorder.m_nReadSize = 3;
    m_recorder.m_bCloseOnFirstData = true;
    Connect();
    // Relies on IsOpen being true from Connect on; otherwise the wait would end before any data
    // came.
    ASSERT_TRUE(WaitFor([&] { return !m_socket.IsOpen(); }, 5000));
    // The count is taken after our close. The peer then finishes its script and the posted events
    // run, so a late Readable or Closed would raise it.
    const std::size_t nNotices = m_recorder.m_vecNotices.size();
    ASSERT_TRUE(m_server.WaitDone()) << m_server.Verify();
    HandlePostedEvents();
    EXPECT_EQ(m_recorder.m_vecNotices.size(), nNotices);
    EXPECT_EQ(m_recorder.m_strData, "fir");
    EXPECT_FALSE(m_recorder.m_bNested);
}

TEST_F(SocketTest, OneSignalAtATime)
{
    // The first Readable runs a nested event loop while more data arrives.
    m_server.Raw("a").Pause(5).Raw("b").Pause(5).Raw("c").WaitClose();
    // Long enough for both pauses of 5 ms, so "b" and "c" normally arrive while the first handler
    // is still waiting. Their signal has to be held back until it returns, or Record sets
    // m_bNested.
    m_recorder.m_nNestedWaitMs = 60;
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_recorder.m_strData == "abc"; }, 5000));
    EXPECT_FALSE(m_recorder.m_bNested);
    m_socket.Close();
}

TEST_F(SocketTest, HostNameAndItsPort)
{
    // A name, resolved away from the GUI thread; the port of the server text wins.
    m_server.Line("+OK").WaitClose();
    // The 9 is a port that must not be used: the connection reaches the scripted peer only if the
    // port in the text is taken.
    m_socket.Connect("localhost:" + std::to_string(m_server.Port()), 9, false, {});
    ASSERT_TRUE(WaitFor([&] { return m_recorder.m_strData == "+OK\r\n"; }, 10000));
    EXPECT_EQ(m_recorder.m_vecNotices.front(), CONNECTED);
    EXPECT_EQ(m_socket.HostName(), "localhost");
    m_socket.Close();
    EXPECT_TRUE(m_server.WaitDone(5000)) << m_server.Verify().message();
}

TEST_F(SocketTest, SendAndReadNeedAConnection)
{
    std::string strData;
    // No Connect has been called here, so each call has to report failure by its return value:
    // false, or 0 bytes for Read.
    EXPECT_FALSE(m_socket.Send("x"));
    EXPECT_EQ(m_socket.Read(strData, 1), 0u);
    EXPECT_FALSE(m_socket.StartTls({}));
    EXPECT_FALSE(m_socket.IsOpen());
}

TEST_F(SocketTest, ConnectionThatCannotBeMadeIsAFailure)
{
    struct CCase
    {
        const char* pszName;
        std::string strServer;
        ESocketError eError;
    };
    // The second and third rows fail on the text itself, the others only on the network or the
    // name lookup, yet all have to arrive as a Failed signal. The .invalid domain is reserved and
    // never resolves.
    const CCase cases[] = {
        {"refused", FreeLoopbackServer(), ESocketError::Refused},
        {"port out of range", "127.0.0.1:99999", ESocketError::InvalidPort},
        {"no host", ":110", ESocketError::HostNotFound},
        {"a name that does not resolve", "no-such-host.invalid", ESocketError::HostNotFound},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        // Each case gets its own socket and recorder, so no state or late signal of one case
        // reaches the next.
        CSocket socket;
        CRecorder recorder(socket);
        socket.Connect(test.strServer, 110, false, {});
        EXPECT_TRUE(recorder.m_vecNotices.empty());  // never from inside Connect
        ASSERT_TRUE(WaitFor([&] { return recorder.Has(ENotice::Failed); }, 10000));
        HandlePostedEvents();
        // Compares the full list: no Connected before the failure and no second Failed after it.
        EXPECT_EQ(recorder.m_vecNotices, (std::vector<CNotice>{Failed(test.eError)}));
    }
}

TEST_F(SocketTest, SilenceAfterTheLastByteIsATimeout)
{
    m_server.Line("+OK hello").WaitClose();
    m_socket.SetTimeouts(1000, 200);
    Connect();
    ASSERT_TRUE(WaitFor([&] { return m_recorder.Has(ENotice::Failed); }, 5000));
    // A single Readable is expected because the 11 bytes fit into one read of 4096.
    EXPECT_EQ(m_recorder.m_vecNotices,
              (std::vector<CNotice>{CONNECTED, READABLE, Failed(ESocketError::TimedOut)}));
    EXPECT_EQ(m_recorder.m_strData, "+OK hello\r\n");
    // One report: the socket stays failed until it is closed.
    WaitForPeriods(200, 2);
    EXPECT_EQ(m_recorder.m_vecNotices.size(), 3u);
}

TEST(ServerText, SplitsHostAndPort)
{
    using EError = CServerText::EError;
    struct CCase
    {
        const char* pszServer;
        EError eError;
        const char* pszHost;
        unsigned nPort;
    };
    // The edges of the port are 1 and 65535, so 0 and 65536 are refused, and so is anything but
    // digits after the colon. Without brackets "::1" is all host; a port after an IPv6 address
    // needs them. An unclosed bracket counts as a missing host, not as a bad port.
    const CCase cases[] = {
        {"pop.example.com", EError::None, "pop.example.com", 110},
        {"pop.example.com:995", EError::None, "pop.example.com", 995},
        {"127.0.0.1:2110", EError::None, "127.0.0.1", 2110},
        {"[::1]:2110", EError::None, "::1", 2110},
        {"[::1]", EError::None, "::1", 110},
        {"::1", EError::None, "::1", 110},
        {"host:", EError::InvalidPort, "", 0},
        {"host:0", EError::InvalidPort, "", 0},
        {"host:65536", EError::InvalidPort, "", 0},
        {"127.0.0.1:99999", EError::InvalidPort, "", 0},
        {"host:12ab", EError::InvalidPort, "", 0},
        {"host:-1", EError::InvalidPort, "", 0},
        {"[::1]x", EError::InvalidPort, "", 0},
        {":110", EError::NoHost, "", 0},
        {"", EError::NoHost, "", 0},
        {"[::1", EError::NoHost, "", 0},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszServer);
        const CServerText server = CServerText::Parse(test.pszServer, 110);
        ASSERT_EQ(server.eError, test.eError);
        // Host and port are compared only for valid texts; in the error rows "" and 0 just fill
        // the columns.
        if (server.IsValid())
        {
            EXPECT_EQ(server.strHost, test.pszHost);
            EXPECT_EQ(server.nPort, test.nPort);
        }
    }
}
