#include "platform/net/CAsyncSocket.h"

#include "platform/core/CTrace.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace
{
// What QTcpSocket buffers ahead of Receive; past it the kernel and TCP flow
// control hold the rest, so a fast peer cannot grow memory.
constexpr qint64 READ_BUFFER_BYTES = 64 * 1024;

int ErrorCode(QAbstractSocket::SocketError eError)
{
    switch (eError)
    {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::HostNotFoundError: return SOCKET_ERROR_HOST_NOT_FOUND;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EOPNOTSUPP;
    default: return EIO;
    }
}

// Qt reads a reset (ECONNRESET) as the end of the stream and reports both as
// RemoteHostClosedError, closing its descriptor first. The kernel still knows
// which it was through our duplicate: a reset leaves the connection CLOSED, the
// peer's FIN leaves it in CLOSE_WAIT.
bool WasReset(int hProbe)
{
    if (hProbe < 0)
        return false;
    tcp_info info{};
    socklen_t nLength = sizeof info;
    if (::getsockopt(hProbe, IPPROTO_TCP, TCP_INFO, &info, &nLength) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
}
}  // namespace

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket()
{
    CloseHandles();
}

bool CAsyncSocket::Create(unsigned nSocketPort, int nSocketType, long lEvent,
                          const char* pszSocketAddress)
{
    if (m_pSocket != nullptr)
    {
        m_nLastError = EISCONN;
        return false;
    }
    if (nSocketPort != 0 || nSocketType != SOCK_STREAM
        || (pszSocketAddress != nullptr && *pszSocketAddress != '\0'))
    {
        m_nLastError = EOPNOTSUPP;
        return false;
    }
    if (!m_pContext)
    {
        m_pContext = std::make_unique<QObject>();
        m_pConnectTimer = new QTimer(m_pContext.get());
        m_pConnectTimer->setSingleShot(true);
        QObject::connect(m_pConnectTimer, &QTimer::timeout, m_pContext.get(), [this] { OnConnectTimeout(); });
        m_pReceiveTimer = new QTimer(m_pContext.get());
        m_pReceiveTimer->setSingleShot(true);
        QObject::connect(m_pReceiveTimer, &QTimer::timeout, m_pContext.get(), [this] { OnReceiveTimeout(); });
        m_pWaitTimer = new QTimer(m_pContext.get());
        m_pWaitTimer->setSingleShot(true);
        QObject::connect(m_pWaitTimer, &QTimer::timeout, m_pContext.get(), [this] {
            if (m_pSocket != nullptr)
                Post(PENDING_WAIT);
        });
    }

    m_pSocket = new QTcpSocket;
    m_pSocket->setReadBufferSize(READ_BUFFER_BYTES);
    m_lEvents = lEvent;
    m_nPending = 0;
    m_bConnected = false;
    m_bPeerGone = false;
    m_nLastError = 0;

    QObject::connect(m_pSocket, &QTcpSocket::connected, m_pContext.get(),
                     [this] { OnSocketConnected(); });
    QObject::connect(m_pSocket, &QTcpSocket::readyRead, m_pContext.get(), [this] {
        RestartReceiveTimer();
        Post(PENDING_RECEIVE);
    });
    QObject::connect(m_pSocket, &QTcpSocket::errorOccurred, m_pContext.get(),
                     [this](QAbstractSocket::SocketError eError) { OnSocketError(eError); });
    QObject::connect(m_pSocket, &QTcpSocket::disconnected, m_pContext.get(),
                     [this] { OnSocketDisconnected(); });
    return true;
}

bool CAsyncSocket::SplitHostPort(const std::string& strServer, unsigned nDefaultPort,
                                 std::string& strHost, unsigned& nPort)
{
    return ParseServer(strServer, nDefaultPort, strHost, nPort) == 0;
}

int CAsyncSocket::ParseServer(const std::string& strServer, unsigned nDefaultPort,
                              std::string& strHost, unsigned& nPort)
{
    std::string strPort;
    bool bPortGiven = false;
    if (!strServer.empty() && strServer.front() == '[')
    {
        const std::size_t nClose = strServer.find(']');
        if (nClose == std::string::npos)
        {
            strHost = strServer;
            return SOCKET_ERROR_HOST_NOT_FOUND;
        }
        strHost = strServer.substr(1, nClose - 1);
        const std::string strRest = strServer.substr(nClose + 1);
        if (!strRest.empty())
        {
            if (strRest.front() != ':')
                return SOCKET_ERROR_INVALID_PORT;
            strPort = strRest.substr(1);
            bPortGiven = true;
        }
    }
    else
    {
        const std::size_t nColon = strServer.find(':');
        if (nColon != std::string::npos && strServer.find(':', nColon + 1) == std::string::npos)
        {
            strHost = strServer.substr(0, nColon);
            strPort = strServer.substr(nColon + 1);
            bPortGiven = true;
        }
        else
        {
            strHost = strServer;  // no port, or a bare IPv6 address
        }
    }

    nPort = nDefaultPort;
    if (bPortGiven)
    {
        unsigned nValue = 0;
        const char* pEnd = strPort.data() + strPort.size();
        const auto result = std::from_chars(strPort.data(), pEnd, nValue);
        if (strPort.empty() || result.ec != std::errc() || result.ptr != pEnd || nValue < 1 || nValue > 65535)
            return SOCKET_ERROR_INVALID_PORT;
        nPort = nValue;
    }
    if (strHost.empty())
        return SOCKET_ERROR_HOST_NOT_FOUND;
    return nPort >= 1 && nPort <= 65535 ? 0 : SOCKET_ERROR_INVALID_PORT;
}

void CAsyncSocket::SetTimeouts(int nConnectMs, int nReceiveMs)
{
    m_nConnectTimeoutMs = nConnectMs > 0 ? nConnectMs : 0;
    m_nReceiveTimeoutMs = nReceiveMs > 0 ? nReceiveMs : 0;
}

bool CAsyncSocket::Connect(const std::string& strServer, unsigned nPort)
{
    if (m_pSocket == nullptr)
    {
        m_nLastError = ENOTSOCK;
        return false;
    }
    if (m_pSocket->state() != QAbstractSocket::UnconnectedState || m_bConnected || m_bPeerGone)
    {
        m_nLastError = m_bConnected ? EISCONN : EALREADY;
        return false;
    }
    unsigned nHostPort = 0;
    const int nInvalid = ParseServer(strServer, nPort, m_strHost, nHostPort);
    if (nInvalid != 0)
    {
        CTrace::Write("socket", "not a host and port: " + strServer);
        m_nLastError = nInvalid;
        m_nConnectError = nInvalid;
        Post(PENDING_CONNECT);
        return false;
    }
    CTrace::Write("socket", "connect " + m_strHost + " port " + std::to_string(nHostPort));
    if (m_nConnectTimeoutMs > 0)
        m_pConnectTimer->start(m_nConnectTimeoutMs);
    m_pSocket->connectToHost(QString::fromLocal8Bit(m_strHost), static_cast<quint16>(nHostPort));
    return true;
}

int CAsyncSocket::Send(const void* pBuf, int nBufLen, int /*nFlags*/)
{
    if (m_pSocket == nullptr || m_pSocket->state() != QAbstractSocket::ConnectedState)
    {
        m_nLastError = m_pSocket == nullptr ? ENOTSOCK : ENOTCONN;
        return SOCKET_ERROR;
    }
    if (nBufLen <= 0)
        return 0;
    const qint64 nWritten = m_pSocket->write(static_cast<const char*>(pBuf), nBufLen);
    if (nWritten < 0)
    {
        m_nLastError = EIO;
        return SOCKET_ERROR;
    }
    m_pSocket->flush();
    RestartReceiveTimer();
    return static_cast<int>(nWritten);
}

int CAsyncSocket::Receive(void* pBuf, int nBufLen, int nFlags)
{
    if (m_pSocket == nullptr)
    {
        m_nLastError = ENOTSOCK;
        return SOCKET_ERROR;
    }
    if (nBufLen <= 0)
        return 0;
    // After a reset Qt closes the device and drops what it held.
    char* pData = static_cast<char*>(pBuf);
    qint64 nRead = 0;
    if (m_pSocket->isOpen())
        nRead = (nFlags & MSG_PEEK) != 0 ? m_pSocket->peek(pData, nBufLen)
                                         : m_pSocket->read(pData, nBufLen);
    if (nRead > 0)
    {
        if (m_pSocket->bytesAvailable() > 0 && (nFlags & MSG_PEEK) == 0)
            Post(PENDING_RECEIVE);
        return static_cast<int>(nRead);
    }
    if (m_bPeerGone && m_nReceiveError == 0)
        return 0;
    m_nLastError = m_nReceiveError != 0 ? m_nReceiveError : m_bConnected ? EWOULDBLOCK : ENOTCONN;
    return SOCKET_ERROR;
}

void CAsyncSocket::Close()
{
    CloseHandles();
}

void CAsyncSocket::CloseHandles()
{
    m_nPending = 0;
    m_bConnected = false;
    m_bPeerGone = false;
    m_nConnectError = 0;
    m_nReceiveError = 0;
    if (m_pConnectTimer != nullptr)
    {
        m_pConnectTimer->stop();
        m_pReceiveTimer->stop();
        m_pWaitTimer->stop();
    }
    if (m_pSocket != nullptr)
    {
        // Never on the stack here: its signals only record and post.
        QObject::disconnect(m_pSocket, nullptr, m_pContext.get(), nullptr);
        m_pSocket->abort();
        delete m_pSocket;
        m_pSocket = nullptr;
    }
    if (m_hProbe >= 0)
    {
        ::close(m_hProbe);
        m_hProbe = -1;
    }
}

bool CAsyncSocket::IsOpen() const
{
    return m_pSocket != nullptr;
}

bool CAsyncSocket::IsConnected() const
{
    return m_pSocket != nullptr && m_pSocket->state() == QAbstractSocket::ConnectedState;
}

void CAsyncSocket::OnSocketConnected()
{
    m_pConnectTimer->stop();
    m_bConnected = true;
    RestartReceiveTimer();
    // Commands are short lines, each answered before the next: send at once.
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const int hSocket = static_cast<int>(m_pSocket->socketDescriptor());
    if (hSocket >= 0 && m_hProbe < 0)
        m_hProbe = ::fcntl(hSocket, F_DUPFD_CLOEXEC, 0);
    CTrace::Write("socket", "connected");
    Post(PENDING_CONNECT);
}

void CAsyncSocket::OnSocketError(int nQtError)
{
    const auto eError = static_cast<QAbstractSocket::SocketError>(nQtError);
    if (!m_bConnected)
    {
        if ((m_nPending & PENDING_CONNECT) != 0 || m_nConnectError != 0)
            return;
        m_pConnectTimer->stop();
        const int nCode = ErrorCode(eError);
        CTrace::Write("socket", "connect failed: " + m_pSocket->errorString().toLocal8Bit().toStdString());
        m_nConnectError = nCode;
        Post(PENDING_CONNECT);
        return;
    }
    if (eError == QAbstractSocket::RemoteHostClosedError)
        OnPeerGone(WasReset(m_hProbe) ? ECONNRESET : 0);
    else
        OnPeerGone(ErrorCode(eError));
}

void CAsyncSocket::OnSocketDisconnected()
{
    if (m_bConnected)
        OnPeerGone(WasReset(m_hProbe) ? ECONNRESET : 0);
}

void CAsyncSocket::OnPeerGone(int nErrorCode)
{
    if (m_bPeerGone)
        return;
    m_bPeerGone = true;
    m_pReceiveTimer->stop();
    if (nErrorCode == 0)
    {
        CTrace::Write("socket", "closed by the peer");
        Post(PENDING_CLOSE);
    }
    else
    {
        CTrace::Write("socket", "connection failed: error " + std::to_string(nErrorCode));
        m_nReceiveError = nErrorCode;
        Post(PENDING_RECEIVE_ERROR);
    }
}

void CAsyncSocket::OnConnectTimeout()
{
    if (m_pSocket == nullptr || m_bConnected || (m_nPending & PENDING_CONNECT) != 0 || m_nConnectError != 0)
        return;
    CTrace::Write("socket", "connect timed out");
    // Set first: whatever ending the lookup or the handshake reports is then
    // this failure already.
    m_nConnectError = ETIMEDOUT;
    m_pSocket->abort();
    Post(PENDING_CONNECT);
}

void CAsyncSocket::OnReceiveTimeout()
{
    if (m_pSocket == nullptr || !m_bConnected || m_bPeerGone)
        return;
    // Bytes that came but are not read yet are no silence.
    if (m_pSocket->bytesAvailable() > 0)
    {
        RestartReceiveTimer();
        return;
    }
    CTrace::Write("socket", "nothing received for " + std::to_string(m_nReceiveTimeoutMs) + " ms");
    OnPeerGone(ETIMEDOUT);
}

void CAsyncSocket::StartWaitTimer(int nMs)
{
    if (m_pSocket == nullptr)
        return;
    m_nPending &= ~PENDING_WAIT;
    m_pWaitTimer->start(nMs > 0 ? nMs : 0);
}

void CAsyncSocket::RestartReceiveTimer()
{
    if (m_pReceiveTimer == nullptr || m_nReceiveTimeoutMs <= 0 || !m_bConnected || m_bPeerGone)
        return;
    m_pReceiveTimer->start(m_nReceiveTimeoutMs);
}

void CAsyncSocket::Post(unsigned nPending)
{
    m_nPending |= nPending;
    if (m_bDispatchPosted || m_bInNotification)
        return;
    m_bDispatchPosted = true;
    QMetaObject::invokeMethod(m_pContext.get(), [this] { Dispatch(); }, Qt::QueuedConnection);
}

void CAsyncSocket::Dispatch()
{
    m_bDispatchPosted = false;
    if (m_bInNotification || m_nPending == 0)
        return;

    // One notification per turn of the event loop, in the order the platform
    // gives them: the connection, its data, its failure, its end.
    unsigned nTaken = 0;
    for (unsigned nKind : {PENDING_CONNECT, PENDING_RECEIVE, PENDING_RECEIVE_ERROR, PENDING_CLOSE, PENDING_WAIT})
    {
        if ((m_nPending & nKind) != 0)
        {
            nTaken = nKind;
            break;
        }
    }
    m_nPending &= ~nTaken;

    m_bInNotification = true;
    switch (nTaken)
    {
    case PENDING_CONNECT:
        if ((m_lEvents & FD_CONNECT) != 0)
            OnConnect(m_nConnectError);
        break;
    case PENDING_RECEIVE:
        if ((m_lEvents & FD_READ) != 0)
            OnReceive(0);
        break;
    case PENDING_RECEIVE_ERROR:
        if ((m_lEvents & FD_READ) != 0)
            OnReceive(m_nReceiveError);
        break;
    case PENDING_CLOSE:
        if ((m_lEvents & FD_CLOSE) != 0)
            OnClose(0);
        break;
    case PENDING_WAIT:
        OnWaitTimer();
        break;
    }
    m_bInNotification = false;

    if (m_nPending != 0)
        Post(0);
}

void CAsyncSocket::OnReceive(int /*nErrorCode*/) {}
void CAsyncSocket::OnAccept(int /*nErrorCode*/) {}
void CAsyncSocket::OnConnect(int /*nErrorCode*/) {}
void CAsyncSocket::OnClose(int /*nErrorCode*/) {}
void CAsyncSocket::OnWaitTimer() {}
