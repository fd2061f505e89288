#include "platform/net/CSingleInstance.h"

#include "platform/text/UiText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace
{
// The running copy's answer once it has taken a command line.
constexpr char ACK = '1';
// How long the running copy waits for a connected copy's command line.
constexpr int GIVE_UP_MS = 10000;
// A claim's lock older than this belongs to a copy that died holding it.
constexpr int STALE_LOCK_MS = 1000;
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
    // while it hands over, when one does); a lock older than a second was left
    // by a copy killed while it held it, perhaps before it could write its
    // process id there.
    QLockFile lock(strPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(STALE_LOCK_MS);
    if (!lock.tryLock(nTimeoutMs + STALE_LOCK_MS))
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
    m_pServer = std::make_unique<QLocalServer>();
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(strPath))
    {
        m_strError = FromUiText(QCoreApplication::translate("CSingleInstance", "cannot listen on %1: %2")
                                    .arg(strPath, m_pServer->errorString()));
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
