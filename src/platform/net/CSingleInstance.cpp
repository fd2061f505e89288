#include "platform/net/CSingleInstance.h"

#include "platform/text/UiText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The running copy's answer once it has taken a command line.
constexpr char ACK = '1';
// How long the running copy waits for a connected copy's command line.
constexpr int GIVE_UP_MS = 10000;
// How often a claim tries again for a lock another copy holds.
constexpr int LOCK_RETRY_MS = 10;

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

CSingleInstance::CSingleInstance(std::string strSocketPath) : m_strSocketPath(std::move(strSocketPath)) {}

CSingleInstance::~CSingleInstance()
{
    if (m_pServer)
        m_pServer->close();  // removes the socket file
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

    // Nobody answers: a socket still there belongs to a copy that died.
    QLocalServer::removeServer(strPath);
    // The socket is the user's alone: it lives in the user's runtime folder,
    // which no one else may enter, and is made the owner's at once (Qt's way
    // to the same, a private folder made and removed for each listen, costs
    // more than the rest of the claim).
    m_pServer = std::make_unique<QLocalServer>();
    const bool bListens = m_pServer->listen(strPath);
    if (!bListens || ::chmod(m_strSocketPath.c_str(), S_IRUSR | S_IWUSR) != 0)
    {
        const QString strReason = bListens ? ToUiText(std::strerror(errno)) : m_pServer->errorString();
        m_strError = FromUiText(
            QCoreApplication::translate("CSingleInstance", "cannot listen on %1: %2").arg(strPath, strReason));
        m_pServer.reset();
        return CLAIM_FAILED;
    }
    connect(m_pServer.get(), &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
    return CLAIM_OWNER;
}

// CLAIM_OWNER here means that nobody listens on the socket.
CSingleInstance::EClaim CSingleInstance::HandOver(const std::vector<std::string>& vecArgs, int nTimeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ToUiText(m_strSocketPath));
    if (!socket.waitForConnected(nTimeoutMs))
    {
        const QLocalSocket::LocalSocketError nError = socket.error();
        if (nError == QLocalSocket::ServerNotFoundError || nError == QLocalSocket::ConnectionRefusedError)
            return CLAIM_OWNER;
        m_strError = FromUiText(QCoreApplication::translate("CSingleInstance", "cannot reach the running copy: %1")
                                    .arg(socket.errorString()));
        return CLAIM_NO_ANSWER;
    }
    const std::string strMessage = Encode(vecArgs);
    socket.write(strMessage.data(), static_cast<qint64>(strMessage.size()));
    QElapsedTimer clock;
    clock.start();
    while (socket.bytesToWrite() > 0 && clock.elapsed() < nTimeoutMs)
        socket.waitForBytesWritten(static_cast<int>(nTimeoutMs - clock.elapsed()));
    while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState &&
           clock.elapsed() < nTimeoutMs)
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, nTimeoutMs - clock.elapsed())));
    char chAnswer = 0;
    if (socket.read(&chAnswer, 1) != 1 || chAnswer != ACK)
    {
        m_strError = FromUiText(
            QCoreApplication::translate("CSingleInstance", "another copy runs for this store but did not answer"));
        return CLAIM_NO_ANSWER;
    }
    return CLAIM_HANDED_OVER;
}

void CSingleInstance::OnNewConnection()
{
    while (QLocalSocket* pSocket = m_pServer->nextPendingConnection())
    {
        connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
        // A copy that connects and then says nothing is let go after a while.
        QTimer::singleShot(GIVE_UP_MS, pSocket, [pSocket]() { pSocket->abort(); });
        auto pBuffer = std::make_shared<std::string>();
        connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket, pBuffer]() {
            const QByteArray bytes = pSocket->readAll();
            pBuffer->append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            std::vector<std::string> vecArgs;
            bool bBad = false;
            if (Decode(*pBuffer, vecArgs, bBad))
            {
                pBuffer->clear();
                pSocket->write(&ACK, 1);
                pSocket->flush();
                pSocket->disconnectFromServer();
                if (m_fnHandler)
                    m_fnHandler(vecArgs);
            }
            else if (bBad)
                pSocket->abort();
        });
    }
}
