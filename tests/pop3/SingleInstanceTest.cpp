// One running copy per key: the first claim listens, a later one hands over
// its command line, a socket left by a dead copy is taken over, and the
// message format refuses what can never be a command line.
#include "platform/net/CSingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
class SingleInstance : public ::testing::Test
{
protected:
    std::string SocketPath() const { return m_dir.path().toStdString() + "/velmora-test.socket"; }

    // Claims from another thread (the blocking hand-over must not stall the
    // loop of this one, where the running copy answers).
    CSingleInstance::EClaim ClaimElsewhere(const std::vector<std::string>& vecArgs, int nTimeoutMs = 5000)
    {
        std::atomic<bool> bDone = false;
        CSingleInstance::EClaim nClaim = CSingleInstance::CLAIM_FAILED;
        std::string strError;
        std::thread thread([&]() {
            CSingleInstance later(SocketPath());
            nClaim = later.Claim(vecArgs, nTimeoutMs);
            strError = later.Error();
            bDone = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return bDone.load(); }, nTimeoutMs + 5000));
        thread.join();
        m_strLastError = strError;
        return nClaim;
    }

    QTemporaryDir m_dir;
    std::string m_strLastError;
};
}  // namespace

TEST_F(SingleInstance, ALaterStartHandsOverItsCommandLine)
{
    CSingleInstance first(SocketPath());
    std::vector<std::vector<std::string>> received;
    first.SetHandler([&](const std::vector<std::string>& vecArgs) { received.push_back(vecArgs); });
    ASSERT_EQ(first.Claim({"velmora"}), CSingleInstance::CLAIM_OWNER) << first.Error();
    // Only its owner may reach the running copy.
    struct stat st{};
    ASSERT_EQ(::stat(SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(ClaimElsewhere({"velmora", "-m"}), CSingleInstance::CLAIM_HANDED_OVER) << m_strLastError;
    EXPECT_EQ(ClaimElsewhere({"velmora", "", "two words", "\xC3\xA9"}), CSingleInstance::CLAIM_HANDED_OVER)
        << m_strLastError;
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received[0], (std::vector<std::string>{"velmora", "-m"}));
    EXPECT_EQ(received[1], (std::vector<std::string>{"velmora", "", "two words", "\xC3\xA9"}));
}

TEST_F(SingleInstance, TheClaimsLockKeepsTwoStartsApart)
{
    // Another copy in the middle of its claim holds the lock: this one waits,
    // then runs alone rather than listen beside it.
    const std::string strLock = SocketPath() + ".lock";
    const int hHeld = ::open(strLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(hHeld, 0);
    ASSERT_EQ(::flock(hHeld, LOCK_EX), 0);
    {
        CSingleInstance copy(SocketPath());
        EXPECT_EQ(copy.Claim({"velmora"}, 200), CSingleInstance::CLAIM_FAILED);
        EXPECT_NE(copy.Error().find("cannot lock"), std::string::npos) << copy.Error();
    }
    // Its lock goes with it (closed, or the process killed): the file left
    // behind stands in the way of nobody.
    ::close(hHeld);
    CSingleInstance copy(SocketPath());
    EXPECT_EQ(copy.Claim({"velmora"}), CSingleInstance::CLAIM_OWNER) << copy.Error();
}

TEST_F(SingleInstance, ASocketLeftByADeadCopyIsTakenOver)
{
    // A socket file nobody listens on, as a copy that was killed leaves it.
    const int hSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(hSocket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
    ASSERT_EQ(::bind(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(hSocket);

    CSingleInstance copy(SocketPath());
    bool bReached = false;
    copy.SetHandler([&](const std::vector<std::string>&) { bReached = true; });
    EXPECT_EQ(copy.Claim({"velmora"}), CSingleInstance::CLAIM_OWNER) << copy.Error();
    EXPECT_EQ(ClaimElsewhere({"velmora"}), CSingleInstance::CLAIM_HANDED_OVER) << m_strLastError;
    EXPECT_TRUE(QTest::qWaitFor([&] { return bReached; }, 5000));
}

TEST_F(SingleInstance, ACopyThatDoesNotAnswerIsNotReplaced)
{
    // Listening, but never reading or answering (a copy that hangs).
    CSingleInstance first(SocketPath());
    ASSERT_EQ(first.Claim({"velmora"}), CSingleInstance::CLAIM_OWNER);
    std::atomic<bool> bDone = false;
    CSingleInstance::EClaim nClaim = CSingleInstance::CLAIM_OWNER;
    std::thread thread([&]() {
        CSingleInstance later(SocketPath());
        nClaim = later.Claim({"velmora"}, 300);
        bDone = true;
    });
    // This thread's loop does not run meanwhile: the first copy is stuck.
    thread.join();
    EXPECT_EQ(nClaim, CSingleInstance::CLAIM_NO_ANSWER);
    // The socket is still the first copy's: a copy that answers is reached.
    bool bReached = false;
    first.SetHandler([&](const std::vector<std::string>&) { bReached = true; });
    EXPECT_EQ(ClaimElsewhere({"velmora"}), CSingleInstance::CLAIM_HANDED_OVER) << m_strLastError;
    EXPECT_TRUE(QTest::qWaitFor([&] { return bReached; }, 5000));
}

TEST_F(SingleInstance, TheRunningCopyDropsWhatIsNoCommandLine)
{
    CSingleInstance first(SocketPath());
    int nReceived = 0;
    first.SetHandler([&](const std::vector<std::string>&) { ++nReceived; });
    ASSERT_EQ(first.Claim({"velmora"}), CSingleInstance::CLAIM_OWNER);

    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(SocketPath()));
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("x\0", 2);
    socket.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(nReceived, 0);
    // And it goes on serving.
    EXPECT_EQ(ClaimElsewhere({"velmora"}), CSingleInstance::CLAIM_HANDED_OVER) << m_strLastError;
    EXPECT_TRUE(QTest::qWaitFor([&] { return nReceived == 1; }, 5000));
}

namespace
{
// A copy that speaks on the socket itself, from this thread, so that the
// running copy's loop runs (in the waits) between what it sends.
class CRawCopy
{
public:
    explicit CRawCopy(const std::string& strPath)
    {
        m_hSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", strPath.c_str());
        m_bConnected = ::connect(m_hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~CRawCopy() { ::close(m_hSocket); }
    CRawCopy(const CRawCopy&) = delete;
    CRawCopy& operator=(const CRawCopy&) = delete;

    bool IsConnected() const { return m_bConnected; }

    // Sends strBytes in pieces of nPiece bytes, the loop running between them;
    // stops early when the running copy drops the connection.
    void Send(const std::string& strBytes, std::size_t nPiece)
    {
        for (std::size_t nSent = 0; nSent < strBytes.size();)
        {
            const ssize_t nDone = ::send(m_hSocket, strBytes.data() + nSent,
                                         std::min(nPiece, strBytes.size() - nSent), MSG_NOSIGNAL);
            if (nDone > 0)
                nSent += static_cast<std::size_t>(nDone);
            else if (errno != EAGAIN && errno != EINTR)
                return;
            QTest::qWait(1);
        }
    }

    // Reads what comes within nMs, the loop running; true when the running
    // copy has closed the connection by then.
    bool ReadUntilClosed(std::string& strRead, int nMs)
    {
        return QTest::qWaitFor(
            [&] {
                char ach[256];
                const ssize_t nRead = ::recv(m_hSocket, ach, sizeof ach, 0);
                if (nRead > 0)
                    strRead.append(ach, static_cast<std::size_t>(nRead));
                return nRead == 0 || (nRead < 0 && errno != EAGAIN && errno != EINTR);
            },
            nMs);
    }

private:
    int m_hSocket = -1;
    bool m_bConnected = false;
};
}  // namespace

TEST_F(SingleInstance, ASilentSlowOrOverlongCopyStandsInNoOnesWay)
{
    enum EOutcome
    {
        TAKEN,    // answered, and its command line handed to the program
        DROPPED,  // let go without an answer
        WAITED,   // still connected, waiting for the rest
    };
    struct CCase
    {
        const char* pszName;
        std::string strBytes;
        std::size_t nPiece;
        EOutcome nOutcome;
    };
    const std::string strSlow = CSingleInstance::Encode({"velmora", "two words", "", "-m"});
    const std::string strEmptyFields = "99999" + std::string(CSingleInstance::MAX_MESSAGE, '\0');
    const CCase cases[] = {
        {"Silent", "", 1, WAITED},
        {"HalfAMessage", strSlow.substr(0, strSlow.size() / 2), 1, WAITED},
        {"AByteAtATime", strSlow, 1, TAKEN},
        {"OverMaxMessage", std::string("1\0", 2) + std::string(CSingleInstance::MAX_MESSAGE, 'a'), 4096, DROPPED},
        {"EmptyFieldsOverMaxMessage", strEmptyFields, 1000, DROPPED},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CSingleInstance first(SocketPath());
        std::vector<std::vector<std::string>> received;
        first.SetHandler([&](const std::vector<std::string>& vecArgs) { received.push_back(vecArgs); });
        ASSERT_EQ(first.Claim({"velmora"}), CSingleInstance::CLAIM_OWNER) << first.Error();

        CRawCopy raw(SocketPath());
        ASSERT_TRUE(raw.IsConnected());
        raw.Send(c.strBytes, c.nPiece);
        // A well-behaved copy meanwhile is served at once.
        EXPECT_EQ(ClaimElsewhere({"velmora", "-m"}, 2000), CSingleInstance::CLAIM_HANDED_OVER) << m_strLastError;
        std::string strAnswer;
        const bool bClosed = raw.ReadUntilClosed(strAnswer, c.nOutcome == WAITED ? 200 : 5000);
        EXPECT_EQ(bClosed, c.nOutcome != WAITED);
        EXPECT_EQ(strAnswer, c.nOutcome == TAKEN ? "1" : "");
        std::vector<std::vector<std::string>> expected = {{"velmora", "-m"}};
        if (c.nOutcome == TAKEN)
            expected.push_back({"velmora", "two words", "", "-m"});
        std::sort(received.begin(), received.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(received, expected);
    }
}

TEST(SingleInstanceMessage, DecodesWholeMessagesOnly)
{
    using V = std::vector<std::string>;
    struct CCase
    {
        const char* pszName;
        std::string strBytes;
        bool bWhole;
        bool bBad;
        V args;
    };
    const std::string strWhole = CSingleInstance::Encode({"velmora", "-m"});
    const CCase cases[] = {
        {"Whole", strWhole, true, false, {"velmora", "-m"}},
        {"NoArguments", CSingleInstance::Encode({}), true, false, {}},
        {"Empty", "", false, false, {}},
        {"CountOnlyBegun", "2", false, false, {}},
        {"LastArgumentUnended", strWhole.substr(0, strWhole.size() - 1), false, false, {}},
        {"TrailingBytes", strWhole + "x", false, true, {}},
        {"CountNotANumber", std::string("x\0", 2), false, true, {}},
        {"CountTooLarge", std::string("999999\0", 7), false, true, {}},
        {"NoCountEnd", std::string(20, '1'), false, true, {}},
        {"TooLong", std::string("1\0", 2) + std::string(CSingleInstance::MAX_MESSAGE, 'a'), false, true, {}},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        V args;
        bool bBad = false;
        EXPECT_EQ(CSingleInstance::Decode(c.strBytes, args, bBad), c.bWhole);
        EXPECT_EQ(bBad, c.bBad);
        EXPECT_EQ(args, c.args);
    }
}

TEST(SingleInstancePath, NamedAfterTheKeyInTheRuntimeFolder)
{
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const std::string strA = CSingleInstance::SocketPathFor("velmora", "/home/ann/.config/velmora/store.sqlite3");
    const std::string strSame = CSingleInstance::SocketPathFor("velmora", "/home/ann/.config/velmora/../velmora/store.sqlite3");
    const std::string strB = CSingleInstance::SocketPathFor("velmora", "/tmp/other.sqlite3");
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    EXPECT_EQ(strA.rfind(runtime.path().toStdString() + "/velmora-", 0), 0u) << strA;
    EXPECT_EQ(strA.substr(strA.size() - 7), ".socket");
    EXPECT_EQ(strA, strSame);
    EXPECT_NE(strA, strB);
    // Well within the 108 bytes a socket's path may have, for a usual folder.
    EXPECT_LT(strA.size() - runtime.path().size(), 40u);
}
