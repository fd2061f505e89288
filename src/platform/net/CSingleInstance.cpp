#include "platform/net/CSingleInstance.h"

#include "platform/text/UiText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace
{
// The running copy's answer once it has taken a command line.
constexpr char ACK = '1';
// How long the running copy waits for a connected copy's command line.
constexpr int GIVE_UP_MS = 10000;
// How often a claim tries again for a lock another copy holds, or for a
// place in the queue of a running copy's socket that is full.
constexpr int LOCK_RETRY_MS = 10;
// The later copies the running one serves at the same time; more wait in the
// socket's queue until one of them is done.
constexpr std::size_t MAX_PEERS = 8;
// The queue of connections not yet taken.
constexpr int LISTEN_BACKLOG = 50;
// After a failed accept (no descriptor left, no memory) the running copy
// stops taking connections for a while rather than spin on the ready socket.
constexpr int ACCEPT_RETRY_MS = 1000;
// The most one read of a connected copy takes.
constexpr std::size_t READ_CHUNK = 16 * 1024;

// A descriptor closed with its scope.
class CDescriptor
{
public:
    explicit CDescriptor(int hFile) : m_hFile(hFile) {}
    ~CDescriptor()
    {
        if (m_hFile >= 0)
            ::close(m_hFile);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

    int Get() const { return m_hFile; }
    int Release() { return std::exchange(m_hFile, -1); }

private:
    int m_hFile;
};

// The socket's address, false when the path does not fit into one.
bool MakeAddress(const std::string& strPath, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (strPath.empty() || strPath.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, strPath.data(), strPath.size());
    return true;
}

// Waits until hSocket is ready for nEvents, at most nTimeoutMs; true when it
// is (or has failed, which the next call on it reports).
bool WaitFor(int hSocket, short nEvents, qint64 nTimeoutMs)
{
    if (nTimeoutMs <= 0)
        return false;
    pollfd wait{hSocket, nEvents, 0};
    const int nReady = ::poll(&wait, 1, static_cast<int>(std::min<qint64>(nTimeoutMs, 1000 * 1000)));
    return nReady > 0 || (nReady < 0 && errno == EINTR);
}

// The claim's lock: the kernel's lock on an open file, which goes with the
// process that held it, so a copy killed while holding it leaves nothing to
// clear. The file itself stays, empty, beside the socket.
class CClaimLock
{
public:
    CClaimLock(const std::string& strPath, int nTimeoutMs)
    {
        m_hFile = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_hFile < 0)
            return;
        QElapsedTimer clock;
        clock.start();
        for (;;)
        {
            m_bHeld = ::flock(m_hFile, LOCK_EX | LOCK_NB) == 0;
            if (m_bHeld || (errno != EWOULDBLOCK && errno != EINTR) || clock.elapsed() >= nTimeoutMs)
                break;
            QThread::msleep(LOCK_RETRY_MS);
        }
    }
    ~CClaimLock()
    {
        if (m_hFile >= 0)
            ::close(m_hFile);  // and with it the lock
    }
    CClaimLock(const CClaimLock&) = delete;
    CClaimLock& operator=(const CClaimLock&) = delete;

    bool IsHeld() const { return m_bHeld; }

private:
    int m_hFile = -1;
    bool m_bHeld = false;
};
}

// A later copy connected to the running one: its bytes are read as they come,
// without ever waiting for them, until they make a whole command line (which
// is answered), can never become one, pass MAX_MESSAGE, or take too long.
class CSingleInstance::CPeer : public QObject
{
public:
    CPeer(CSingleInstance* pOwner, int hSocket)
        : QObject(pOwner), m_pOwner(pOwner), m_hSocket(hSocket),
          m_pNotifier(new QSocketNotifier(static_cast<qintptr>(hSocket), QSocketNotifier::Read, this))
    {
        connect(m_pNotifier, &QSocketNotifier::activated, this, &CPeer::OnReadable);
        // A copy that connects and then says nothing, or not all, is let go.
        QTimer::singleShot(GIVE_UP_MS, this, [this]() { m_pOwner->OnPeerDone(this, {}, false); });
    }
    ~CPeer() override { Close(); }
    CPeer(const CPeer&) = delete;
    CPeer& operator=(const CPeer&) = delete;

    void Close()
    {
        if (m_hSocket < 0)
            return;
        m_pNotifier->setEnabled(false);
        ::close(m_hSocket);
        m_hSocket = -1;
    }

private:
    void OnReadable()
    {
        bool bEnded = false;
        bool bMayDecide = false;
        // One byte past MAX_MESSAGE shows that the bound is crossed.
        while (m_strBuffer.size() <= static_cast<std::size_t>(MAX_MESSAGE) && !bEnded)
        {
            const std::size_t nOld = m_strBuffer.size();
            const std::size_t nWant = std::min(READ_CHUNK, static_cast<std::size_t>(MAX_MESSAGE) + 1 - nOld);
            m_strBuffer.resize(nOld + nWant);
            const ssize_t nRead = ::recv(m_hSocket, m_strBuffer.data() + nOld, nWant, 0);
            m_strBuffer.resize(nOld + static_cast<std::size_t>(std::max<ssize_t>(nRead, 0)));
            if (nRead < 0 && errno == EINTR)
                continue;
            if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (nRead <= 0)
            {
                bEnded = true;  // the copy has left, or the connection failed
                break;
            }
            const std::size_t nZeros = static_cast<std::size_t>(
                std::count(m_strBuffer.begin() + static_cast<std::ptrdiff_t>(nOld), m_strBuffer.end(), '\0'));
            m_nZeros += nZeros;
            bMayDecide = bMayDecide || nZeros > 0;
        }
        // Each zero byte ends a field: the message can only become whole, or
        // wrong, with the count's field, with the last field the count asks
        // for, or with a byte too many. Until then the bytes are only kept,
        // so a copy that sends a byte at a time costs no more than one that
        // sends all at once.
        if (m_nZeros == 0 || m_strBuffer.size() > static_cast<std::size_t>(MAX_MESSAGE) ||
            (bMayDecide && (m_nZerosNeeded == 0 || m_nZeros >= m_nZerosNeeded)))
        {
            std::vector<std::string> vecArgs;
            bool bBad = false;
            if (Decode(m_strBuffer, vecArgs, bBad))
            {
                const bool bTaken = ::send(m_hSocket, &ACK, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
                m_pOwner->OnPeerDone(this, std::move(vecArgs), bTaken);
                return;
            }
            if (bBad)
            {
                m_pOwner->OnPeerDone(this, {}, false);
                return;
            }
            if (m_nZeros > 0 && m_nZerosNeeded == 0)  // the count is whole, and a number of at most 5 digits
                m_nZerosNeeded = std::stoul(m_strBuffer.substr(0, m_strBuffer.find('\0'))) + 1;
        }
        if (bEnded)
            m_pOwner->OnPeerDone(this, {}, false);
    }

    CSingleInstance* m_pOwner;
    int m_hSocket;
    QSocketNotifier* m_pNotifier;
    std::string m_strBuffer;
    // The zero bytes read, and those a whole message has (0 until its count is read).
    std::size_t m_nZeros = 0;
    std::size_t m_nZerosNeeded = 0;
};

CSingleInstance::CSingleInstance(std::string strSocketPath) : m_strSocketPath(std::move(strSocketPath)) {}

CSingleInstance::~CSingleInstance()
{
    StopListening();
    // The connected copies are children, and go with this object.
}

std::string CSingleInstance::SocketPathFor(const std::string& strProgram, const std::string& strKey)
{
    QString strRuntime = ToUiText(std::getenv("XDG_RUNTIME_DIR"));
    if (strRuntime.isEmpty() || !QDir::isAbsolutePath(strRuntime) || !QFileInfo(strRuntime).isDir())
        strRuntime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const std::string strAbsolute = FromUiText(QDir::cleanPath(QFileInfo(ToUiText(strKey)).absoluteFilePath()));
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(strAbsolute.data(), static_cast<qsizetype>(strAbsolute.size())),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return FromUiText(strRuntime + QLatin1Char('/') + ToUiText(strProgram) + QLatin1Char('-') +
                      QString::fromLatin1(hash) + QStringLiteral(".socket"));
}

std::string CSingleInstance::Encode(const std::vector<std::string>& vecArgs)
{
    std::string strOut = std::to_string(vecArgs.size());
    strOut += '\0';
    for (const std::string& strArg : vecArgs)
    {
        strOut += strArg;
        strOut += '\0';
    }
    return strOut;
}

bool CSingleInstance::Decode(const std::string& strBytes, std::vector<std::string>& vecArgs, bool& bBad)
{
    bBad = false;
    vecArgs.clear();
    if (strBytes.size() > static_cast<std::size_t>(MAX_MESSAGE))
    {
        bBad = true;
        return false;
    }
    const std::size_t nCountEnd = strBytes.find('\0');
    if (nCountEnd == std::string::npos)
    {
        bBad = strBytes.size() > 8 || strBytes.find_first_not_of("0123456789") != std::string::npos;
        return false;
    }
    const std::string strCount = strBytes.substr(0, nCountEnd);
    if (strCount.empty() || strCount.size() > 5 || strCount.find_first_not_of("0123456789") != std::string::npos)
    {
        bBad = true;
        return false;
    }
    const std::size_t nCount = std::stoul(strCount);
    std::size_t nPos = nCountEnd + 1;
    std::vector<std::string> vecFound;
    while (vecFound.size() < nCount)
    {
        const std::size_t nEnd = strBytes.find('\0', nPos);
        if (nEnd == std::string::npos)
            return false;
        vecFound.push_back(strBytes.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
    }
    if (nPos != strBytes.size())
    {
        bBad = true;  // more than the message
        return false;
    }
    vecArgs = std::move(vecFound);
    return true;
}

void CSingleInstance::SetHandler(std::function<void(const std::vector<std::string>&)> fnHandler)
{
    m_fnHandler = std::move(fnHandler);
}

CSingleInstance::EClaim CSingleInstance::Claim(const std::vector<std::string>& vecArgs, int nTimeoutMs)
{
    m_strError.clear();
    const QString strPath = ToUiText(m_strSocketPath);
    // Two copies that start together must not both find the socket missing
    // and both listen: the one that holds the lock decides, the other waits.
    // A copy holds the lock for a moment only when no other copy runs (and
    // while it hands over, when one does).
    const CClaimLock lock(m_strSocketPath + ".lock", nTimeoutMs);
    if (!lock.IsHeld())
    {
        m_strError = FromUiText(
            QCoreApplication::translate("CSingleInstance", "cannot lock %1").arg(strPath + QStringLiteral(".lock")));
        return CLAIM_FAILED;
    }

    const EClaim nHandOver = HandOver(vecArgs, nTimeoutMs);
    if (nHandOver != CLAIM_OWNER)
        return nHandOver;
    if (!Listen())
    {
        const QString strReason = ToUiText(std::strerror(errno));
        m_strError = FromUiText(
            QCoreApplication::translate("CSingleInstance", "cannot listen on %1: %2").arg(strPath, strReason));
        return CLAIM_FAILED;
    }
    return CLAIM_OWNER;
}

// False with errno set when the socket cannot be had.
bool CSingleInstance::Listen()
{
    sockaddr_un address{};
    if (!MakeAddress(m_strSocketPath, address))
    {
        errno = ENAMETOOLONG;
        return false;
    }
    // Nobody answers: a socket still there belongs to a copy that died.
    if (::unlink(m_strSocketPath.c_str()) != 0 && errno != ENOENT)
        return false;
    CDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0)
        return false;
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    // The socket is the user's alone: it lives in the user's runtime folder,
    // which no one else may enter, and is made the owner's before anyone can
    // connect.
    if (::chmod(m_strSocketPath.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(socket.Get(), LISTEN_BACKLOG) != 0)
    {
        const int nError = errno;
        ::unlink(m_strSocketPath.c_str());
        errno = nError;
        return false;
    }
    m_hListen = socket.Release();
    m_pListenNotifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(m_hListen), QSocketNotifier::Read);
    connect(m_pListenNotifier.get(), &QSocketNotifier::activated, this, &CSingleInstance::OnNewConnection);
    return true;
}

void CSingleInstance::StopListening()
{
    if (m_hListen < 0)
        return;
    m_pListenNotifier.reset();
    ::close(m_hListen);
    m_hListen = -1;
    ::unlink(m_strSocketPath.c_str());
}

// CLAIM_OWNER here means that nobody listens on the socket.
CSingleInstance::EClaim CSingleInstance::HandOver(const std::vector<std::string>& vecArgs, int nTimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto fnLeft = [&]() { return nTimeoutMs - clock.elapsed(); };
    const auto fnNoAnswer = [&]() {
        m_strError = FromUiText(
            QCoreApplication::translate("CSingleInstance", "another copy runs for this store but did not answer"));
        return CLAIM_NO_ANSWER;
    };
    sockaddr_un address{};
    if (!MakeAddress(m_strSocketPath, address))
        return CLAIM_OWNER;  // nobody can listen there either, as Listen says
    const CDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0)
    {
        const QString strReason = ToUiText(std::strerror(errno));
        m_strError = FromUiText(
            QCoreApplication::translate("CSingleInstance", "cannot reach the running copy: %1").arg(strReason));
        return CLAIM_FAILED;
    }
    for (;;)
    {
        if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EISCONN)
            break;
        const int nError = errno;
        if (nError == ENOENT || nError == ECONNREFUSED)
            return CLAIM_OWNER;
        // A full queue: the running copy takes connections only slowly.
        if ((nError == EAGAIN || nError == EINTR) && fnLeft() > 0)
        {
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(LOCK_RETRY_MS, fnLeft())));
            continue;
        }
        if (nError == EAGAIN)
            return fnNoAnswer();
        m_strError = FromUiText(QCoreApplication::translate("CSingleInstance", "cannot reach the running copy: %1")
                                    .arg(ToUiText(std::strerror(nError))));
        return CLAIM_NO_ANSWER;
    }

    const std::string strMessage = Encode(vecArgs);
    std::size_t nSent = 0;
    while (nSent < strMessage.size())
    {
        const ssize_t nDone = ::send(socket.Get(), strMessage.data() + nSent, strMessage.size() - nSent, MSG_NOSIGNAL);
        if (nDone >= 0)
            nSent += static_cast<std::size_t>(nDone);
        else if (errno != EINTR && !(errno == EAGAIN && WaitFor(socket.Get(), POLLOUT, fnLeft())))
            return fnNoAnswer();
    }
    char chAnswer = 0;
    for (;;)
    {
        const ssize_t nRead = ::recv(socket.Get(), &chAnswer, 1, 0);
        if (nRead == 1)
            break;
        if (nRead == 0 || (errno != EINTR && !(errno == EAGAIN && WaitFor(socket.Get(), POLLIN, fnLeft()))))
            return fnNoAnswer();
    }
    return chAnswer == ACK ? CLAIM_HANDED_OVER : fnNoAnswer();
}

void CSingleInstance::OnNewConnection()
{
    while (m_hListen >= 0)
    {
        if (m_vecPeers.size() >= MAX_PEERS)
        {
            // The rest wait in the queue until a connected copy is done.
            m_pListenNotifier->setEnabled(false);
            return;
        }
        const int hSocket = ::accept4(m_hListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (hSocket >= 0)
        {
            m_vecPeers.push_back(new CPeer(this, hSocket));
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
        {
            m_pListenNotifier->setEnabled(false);
            QTimer::singleShot(ACCEPT_RETRY_MS, this, &CSingleInstance::ResumeAccepting);
        }
        return;
    }
}

void CSingleInstance::ResumeAccepting()
{
    if (m_pListenNotifier && m_vecPeers.size() < MAX_PEERS)
        m_pListenNotifier->setEnabled(true);
}

// bTaken: the copy has the answer that its command line was taken. One that
// has given up by then has told its user so, and what it asked is not done.
void CSingleInstance::OnPeerDone(CPeer* pPeer, std::vector<std::string> vecArgs, bool bTaken)
{
    const auto it = std::find(m_vecPeers.begin(), m_vecPeers.end(), pPeer);
    if (it == m_vecPeers.end())
        return;
    m_vecPeers.erase(it);
    pPeer->Close();
    // Called from the peer's own notifier or timer: it goes once that returns.
    pPeer->deleteLater();
    ResumeAccepting();
    if (bTaken && m_fnHandler)
        m_fnHandler(vecArgs);
}
