#include "platform/net/CAsyncSocket.h"

#include "platform/core/CTrace.h"
#include "platform/net/CNetModule.h"
#include "platform/net/CSocketEngine.h"

#include <QObject>

#include <cerrno>
#include <charconv>

CAsyncSocket::CAsyncSocket() = default;

// The engine goes first: it tells nothing once it is closed.
CAsyncSocket::~CAsyncSocket()
{
    m_pEngine.reset();
}

bool CAsyncSocket::Create(unsigned nSocketPort, int nSocketType, long lEvent,
                          const char* pszSocketAddress)
{
    if (IsOpen())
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
    m_pFailure.reset();
    if (!m_pEngine)
    {
        CNetModule* pModule = CNetModule::Get();
        if (pModule == nullptr)
        {
            CTrace::Write("socket", "no network module: no connection can be made");
            m_bNoNetwork = true;
            m_nLastError = SOCKET_ERROR_NO_NETWORK;
            return false;
        }
        m_pEngine = pModule->CreateSocket(*this);
        m_pEngine->SetTimeouts(m_nConnectTimeoutMs, m_nReceiveTimeoutMs);
    }
    m_bNoNetwork = false;
    m_nLastError = 0;
    m_pEngine->Open(lEvent);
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
    if (m_pEngine)
        m_pEngine->SetTimeouts(m_nConnectTimeoutMs, m_nReceiveTimeoutMs);
}

bool CAsyncSocket::Connect(const std::string& strServer, unsigned nPort)
{
    return StartConnect(strServer, nPort, false, CTlsOptions());
}

bool CAsyncSocket::ConnectTls(const std::string& strServer, unsigned nPort, const CTlsOptions& options)
{
    return StartConnect(strServer, nPort, true, options);
}

bool CAsyncSocket::StartConnect(const std::string& strServer, unsigned nPort, bool bTls, const CTlsOptions& options)
{
    if (!m_pEngine || !m_pEngine->IsOpen())
    {
        // A socket that could not be created for want of the network module
        // tells so as a failed connection, so that its owner hears of it.
        if (m_bNoNetwork && !m_pFailure)
        {
            unsigned nHostPort = 0;
            ParseServer(strServer, nPort, m_strHost, nHostPort);
            PostConnectFailure(SOCKET_ERROR_NO_NETWORK);
        }
        m_nLastError = m_bNoNetwork ? SOCKET_ERROR_NO_NETWORK : ENOTSOCK;
        return false;
    }
    std::string strHost;
    unsigned nHostPort = 0;
    const int nInvalid = ParseServer(strServer, nPort, strHost, nHostPort);
    m_nLastError = m_pEngine->Connect(strServer, strHost, nHostPort, nInvalid, bTls, options);
    return m_nLastError == 0;
}

void CAsyncSocket::PostConnectFailure(int nErrorCode)
{
    // The context goes with Close, and with it the call that is due.
    m_pFailure = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        m_pFailure.get(),
        [this, nErrorCode] {
            m_pFailure.release()->deleteLater();
            OnConnect(nErrorCode);
        },
        Qt::QueuedConnection);
}

const std::string& CAsyncSocket::GetHostName() const
{
    return m_pEngine ? m_pEngine->GetHostName() : m_strHost;
}

void CAsyncSocket::StartWaitTimer(int nMs)
{
    if (m_pEngine)
        m_pEngine->StartWaitTimer(nMs);
}

bool CAsyncSocket::StartTls(const CTlsOptions& options)
{
    m_nLastError = m_pEngine ? m_pEngine->StartTls(options) : ENOTSOCK;
    return m_nLastError == 0;
}

int CAsyncSocket::Send(const void* pBuf, int nBufLen, int /*nFlags*/)
{
    if (!m_pEngine)
    {
        m_nLastError = ENOTSOCK;
        return SOCKET_ERROR;
    }
    return m_pEngine->Send(pBuf, nBufLen, m_nLastError);
}

int CAsyncSocket::Receive(void* pBuf, int nBufLen, int nFlags)
{
    if (!m_pEngine)
    {
        m_nLastError = ENOTSOCK;
        return SOCKET_ERROR;
    }
    return m_pEngine->Receive(pBuf, nBufLen, nFlags, m_nLastError);
}

void CAsyncSocket::Close()
{
    m_pFailure.reset();
    if (m_pEngine)
        m_pEngine->Close();
}

bool CAsyncSocket::IsOpen() const
{
    return m_pEngine && m_pEngine->IsOpen();
}

bool CAsyncSocket::IsConnected() const
{
    return m_pEngine && m_pEngine->IsConnected();
}

bool CAsyncSocket::IsEncrypted() const
{
    return m_pEngine && m_pEngine->IsEncrypted();
}

int CAsyncSocket::GetTlsProblem() const
{
    return m_pEngine ? m_pEngine->GetTlsProblem() : TLS_PROBLEM_NONE;
}

bool CAsyncSocket::GetCertificateReport(CCertificateReport& report) const
{
    return m_pEngine && m_pEngine->GetCertificateReport(report);
}

void CAsyncSocket::Trace(std::string_view strKind, std::string_view strText)
{
    CTrace::Write(strKind, strText);
}

void CAsyncSocket::OnReceive(int /*nErrorCode*/) {}
void CAsyncSocket::OnAccept(int /*nErrorCode*/) {}
void CAsyncSocket::OnConnect(int /*nErrorCode*/) {}
void CAsyncSocket::OnClose(int /*nErrorCode*/) {}
void CAsyncSocket::OnEncrypted(int /*nErrorCode*/) {}
void CAsyncSocket::OnWaitTimer() {}
