// The socket engine of the network module: CSocketEngine on QSslSocket, with
// the notifications' rules, the timeouts, TLS and the certificate checks.
#include "platform/net/CQtSocketEngine.h"

#include "platform/text/UiText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace
{
// What QTcpSocket buffers ahead of Receive; past it the kernel and TCP flow
// control hold the rest, so a fast peer cannot grow memory.
constexpr qint64 READ_BUFFER_BYTES = 64 * 1024;

// Gives the errno value that the notifications and Receive report, so that their users need no Qt.
// A refused connection becomes ECONNREFUSED; errors without a case here, the TLS ones among them,
// become EIO.
int ErrorCode(QAbstractSocket::SocketError eError)
{
    switch (eError)
    {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    // Reached only while connecting: once connected, OnSocketError and OnSocketDisconnected ask
    // WasReset instead.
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
    // Without a duplicate, or when the kernel gives no state, the end counts as an orderly close.
    if (hProbe < 0)
        return false;
    tcp_info info{};
    socklen_t nLength = sizeof info;
    if (::getsockopt(hProbe, IPPROTO_TCP, TCP_INFO, &info, &nLength) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
}

// The names a certificate is good for: its subject alternative names, or its
// common name when it has none.
std::string CertificateNames(const QSslCertificate& certificate)
{
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it)
        names << it.value();
    if (names.isEmpty())
        names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? std::string("no name") : FromUiText(names.join(QStringLiteral(", ")));
}

// "CN=mail.example.org, O=Example" from a subject or issuer.
std::string DistinguishedName(const QSslCertificate& certificate, bool bIssuer)
{
    QStringList parts;
    const QList<QByteArray> attributes =
        bIssuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
    for (const QByteArray& attribute : attributes)
    {
        const QStringList values = bIssuer ? certificate.issuerInfo(attribute) : certificate.subjectInfo(attribute);
        // An attribute may occur more than once: two OU values, A and B, give "OU=A, OU=B".
        for (const QString& strValue : values)
            parts << QString::fromLatin1(attribute) + u'=' + strValue;
    }
    return FromUiText(parts.join(QStringLiteral(", ")));
}

std::string UtcText(const QDateTime& time)
{
    // 12:30 at two hours ahead of UTC reads "10:30 UTC"; the inner quotes keep UTC as literal text
    // in the format.
    return FromUiText(time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
}

// What one verification error says of the certificate.
int CertificateProblem(const QSslError& error)
{
    // Several verification errors fold into one problem, which is why OnSslErrors drops repeats.
    // An error without a case still counts as a problem, TLS_PROBLEM_UNTRUSTED.
    switch (error.error())
    {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return TLS_PROBLEM_SELF_SIGNED;
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
        return TLS_PROBLEM_UNKNOWN_ISSUER;
    case QSslError::HostNameMismatch: return TLS_PROBLEM_OTHER_NAME;
    case QSslError::CertificateExpired: return TLS_PROBLEM_EXPIRED;
    case QSslError::CertificateNotYetValid: return TLS_PROBLEM_NOT_YET_VALID;
    case QSslError::CertificateRevoked: return TLS_PROBLEM_REVOKED;
    case QSslError::InvalidPurpose:
    case QSslError::CertificateRejected:
        return TLS_PROBLEM_NOT_FOR_SERVERS;
    case QSslError::NoPeerCertificate: return TLS_PROBLEM_NO_CERTIFICATE;
    default: return TLS_PROBLEM_UNTRUSTED;
    }
}

// What a failed handshake's text from the TLS library comes down to.
int HandshakeProblem(const QString& strQtError)
{
    // The reason arrives only as text, so its wording decides and the first match wins: "alert
    // protocol version" gives TLS_PROBLEM_OLD_PROTOCOL, "alert handshake failure" gives
    // TLS_PROBLEM_NO_COMMON_CIPHER. Text with none of these phrases gives TLS_PROBLEM_HANDSHAKE.
    if (strQtError.contains(QStringLiteral("protocol version"), Qt::CaseInsensitive)
        || strQtError.contains(QStringLiteral("unsupported protocol"), Qt::CaseInsensitive))
        return TLS_PROBLEM_OLD_PROTOCOL;
    if (strQtError.contains(QStringLiteral("wrong version number"), Qt::CaseInsensitive)
        || strQtError.contains(QStringLiteral("packet length too long"), Qt::CaseInsensitive)
        || strQtError.contains(QStringLiteral("record layer failure"), Qt::CaseInsensitive))
        return TLS_PROBLEM_NOT_TLS;
    if (strQtError.contains(QStringLiteral("no shared cipher"), Qt::CaseInsensitive)
        || strQtError.contains(QStringLiteral("handshake failure"), Qt::CaseInsensitive))
        return TLS_PROBLEM_NO_COMMON_CIPHER;
    return TLS_PROBLEM_HANDSHAKE;
}

std::string ProtocolName(QSsl::SslProtocol eProtocol)
{
    switch (eProtocol)
    {
    case QSsl::TlsV1_2: return "TLSv1.2";
    case QSsl::TlsV1_3: return "TLSv1.3";
    default: return "TLS";
    }
}
}  // namespace


CQtSocketEngine::CQtSocketEngine(CSocketEvents& events)
    : m_events(events),
      m_pContext(std::make_unique<QObject>())
{
    // The timers are children of m_pContext and go with it; they are made once and serve each
    // socket that Open creates.
    m_pConnectTimer = new QTimer(m_pContext.get());
    m_pConnectTimer->setSingleShot(true);
    QObject::connect(m_pConnectTimer, &QTimer::timeout, m_pContext.get(), [this] { OnConnectTimeout(); });
    m_pReceiveTimer = new QTimer(m_pContext.get());
    m_pReceiveTimer->setSingleShot(true);
    QObject::connect(m_pReceiveTimer, &QTimer::timeout, m_pContext.get(), [this] { OnReceiveTimeout(); });
    m_pWaitTimer = new QTimer(m_pContext.get());
    m_pWaitTimer->setSingleShot(true);
    QObject::connect(m_pWaitTimer, &QTimer::timeout, m_pContext.get(), [this] {
        // Goes through Post like the socket's signals, so that OnWaitTimer takes its turn behind
        // the other notifications.
        if (m_pSocket != nullptr)
            Post(PENDING_WAIT);
    });
}

CQtSocketEngine::~CQtSocketEngine()
{
    // Drops the socket and the probe. The timers and a Dispatch still queued go with m_pContext,
    // since Qt discards calls queued for a deleted receiver.
    CloseHandles();
}

void CQtSocketEngine::Open(long lEvent)
{
    // Opening again discards the former socket and whatever was pending for it, so no old notice
    // is told for the new connection.
    CloseHandles();
    // Has no parent: the engine owns it, and CloseHandles deletes it.
    m_pSocket = new QSslSocket;
    m_pSocket->setReadBufferSize(READ_BUFFER_BYTES);
    m_lEvents = lEvent;
    m_nPending = 0;
    m_bConnected = false;
    m_bPeerGone = false;
    m_eTls = TLS_NONE;
    m_nTlsProblem = TLS_PROBLEM_NONE;
    m_bHasReport = false;

    // m_pContext is the receiver of each connection below, which lets CloseHandles cut them all
    // with one disconnect.
    QObject::connect(m_pSocket, &QSslSocket::connected, m_pContext.get(),
                     [this] { OnSocketConnected(); });
    QObject::connect(m_pSocket, &QSslSocket::readyRead, m_pContext.get(), [this] {
        RestartReceiveTimer();
        // During a handshake Receive refuses to read, so the notice is left to OnSocketEncrypted,
        // which posts it if data is there by then.
        if (m_eTls != TLS_HANDSHAKE && m_eTls != TLS_FAILED)
            Post(PENDING_RECEIVE);
    });
    QObject::connect(m_pSocket, &QSslSocket::errorOccurred, m_pContext.get(),
                     [this](QAbstractSocket::SocketError eError) { OnSocketError(eError); });
    QObject::connect(m_pSocket, &QSslSocket::disconnected, m_pContext.get(),
                     [this] { OnSocketDisconnected(); });
    QObject::connect(m_pSocket, &QSslSocket::sslErrors, m_pContext.get(),
                     [this](const QList<QSslError>& errors) { OnSslErrors(errors); });
    QObject::connect(m_pSocket, &QSslSocket::encrypted, m_pContext.get(), [this] { OnSocketEncrypted(); });
}

void CQtSocketEngine::SetTimeouts(int nConnectMs, int nReceiveMs)
{
    // Zero or a negative value means no timeout, as the timer is then not started. A timer already
    // running keeps its old interval.
    m_nConnectTimeoutMs = nConnectMs > 0 ? nConnectMs : 0;
    m_nReceiveTimeoutMs = nReceiveMs > 0 ? nReceiveMs : 0;
}

int CQtSocketEngine::Connect(const std::string& strServer, const std::string& strHost, unsigned nPort,
                             int nInvalid, bool bTls, const CTlsOptions& options)
{
    if (m_pSocket == nullptr)
        return ENOTSOCK;
    // One connection per Open: m_bConnected stays set after the peer has gone, so a further try
    // gives EISCONN until the socket is opened anew. While the first try is still under way the
    // answer is EALREADY.
    if (m_pSocket->state() != QAbstractSocket::UnconnectedState || m_bConnected || m_bPeerGone)
        return m_bConnected ? EISCONN : EALREADY;
    if (bTls)
        PrepareTls(options);
    m_strHost = strHost;
    // The error is returned at once and also told through OnConnect, so a caller that acts on
    // notifications alone learns of it too.
    if (nInvalid != 0)
    {
        m_events.Trace("socket", "not a host and port: " + strServer);
        m_nConnectError = nInvalid;
        Post(PENDING_CONNECT);
        return nInvalid;
    }
    m_events.Trace("socket", "connect " + m_strHost + " port " + std::to_string(nPort) + (bTls ? " tls" : ""));
    // Covers the name lookup and the TCP connection. OnSocketConnected stops it, and a handshake
    // is then bounded by the receive timer.
    if (m_nConnectTimeoutMs > 0)
        m_pConnectTimer->start(m_nConnectTimeoutMs);
    // The name the user typed is the one the certificate must carry (an
    // address literal is checked against the certificate's addresses).
    m_strPeerName = m_strHost;
    if (bTls)
    {
        // Set before connecting, so that the signals that follow are judged as part of a
        // handshake.
        m_eTls = TLS_HANDSHAKE;
        m_pSocket->connectToHostEncrypted(ToUiText(m_strHost), static_cast<quint16>(nPort));
    }
    else
    {
        m_pSocket->connectToHost(ToUiText(m_strHost), static_cast<quint16>(nPort));
    }
    // 0 means only that the attempt has begun. Its outcome comes by OnConnect, and with bTls the
    // handshake's outcome follows by OnEncrypted once the TCP connection stands.
    return 0;
}

void CQtSocketEngine::PrepareTls(const CTlsOptions& options)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.strCaFile.empty())
    {
        const QList<QSslCertificate> authorities =
            QSslCertificate::fromPath(ToUiText(options.strCaFile), QSsl::Pem);
        if (authorities.isEmpty())
            m_events.Trace("tls", "no authority read from " + options.strCaFile);
        // The file's authorities join the default ones and do not replace them; when none could be
        // read, the defaults alone decide.
        configuration.addCaCertificates(authorities);
    }
    // Has to be set before the handshake starts, which is why both Connect and StartTls call this
    // method first.
    m_pSocket->setSslConfiguration(configuration);
    m_strPinnedSha256 = options.strPinnedSha256;
    // Findings of an earlier attempt must not survive: FailTls keeps a problem that is already
    // set, and GetCertificateReport goes by m_bHasReport.
    m_nTlsProblem = TLS_PROBLEM_NONE;
    m_bHasReport = false;
    m_report = CCertificateReport();
}

int CQtSocketEngine::StartTls(const CTlsOptions& options)
{
    // No socket gives ENOTSOCK; TLS that is running, on or failed gives EALREADY; otherwise a
    // missing connection gives ENOTCONN. A nonzero result is the whole answer, with no OnEncrypted
    // to follow.
    if (m_pSocket == nullptr || m_pSocket->state() != QAbstractSocket::ConnectedState || m_eTls != TLS_NONE)
        return m_pSocket == nullptr ? ENOTSOCK : m_eTls != TLS_NONE ? EALREADY : ENOTCONN;
    // Whatever came in clear after the reply that ends the clear-text part
    // was sent before the handshake: a man in the middle's text, never the
    // server's encrypted replies.
    if (m_pSocket->bytesAvailable() > 0)
    {
        m_events.Trace("tls", "dropped " + std::to_string(m_pSocket->bytesAvailable()) + " bytes sent before the handshake");
        m_pSocket->readAll();
        m_nPending &= ~PENDING_RECEIVE;
        return EPROTO;
    }
    // A receive notice still waiting belongs to clear text that has been read. Told during the
    // handshake, it would only find Receive answering EWOULDBLOCK.
    m_nPending &= ~PENDING_RECEIVE;
    PrepareTls(options);
    m_eTls = TLS_HANDSHAKE;
    m_events.Trace("tls", "start");
    m_pSocket->startClientEncryption();
    return 0;
}

bool CQtSocketEngine::GetCertificateReport(CCertificateReport& report) const
{
    // A report exists only after OnSslErrors has refused a certificate. Other handshake failures,
    // such as a timeout before any certificate came, give false and leave the argument untouched.
    if (!m_bHasReport)
        return false;
    report = m_report;
    return true;
}

void CQtSocketEngine::OnSslErrors(const QList<QSslError>& errors)
{
    const QSslCertificate certificate = m_pSocket->peerCertificate();
    // 64 uppercase hex digits without separators. The pin is compared as text, so it has to be
    // written the same way to match.
    const std::string strSha256 =
        certificate.isNull() ? std::string()
                             : certificate.digest(QCryptographicHash::Sha256).toHex().toUpper().toStdString();

    // A certificate the user accepted for this server passes although it
    // fails verification; any other stops the handshake.
    if (!strSha256.empty() && strSha256 == m_strPinnedSha256)
    {
        m_events.Trace("tls", "trusted " + strSha256);
        // Has to happen inside this slot: Qt looks when the signal returns, and ends the handshake
        // if the errors were not ignored.
        m_pSocket->ignoreSslErrors(errors);
        return;
    }

    m_report = CCertificateReport();
    m_report.strHost = m_strPeerName;
    for (const QSslError& error : errors)
    {
        const int nProblem = CertificateProblem(error);
        // UnableToGetLocalIssuerCertificate and UnableToVerifyFirstCertificate both map to
        // TLS_PROBLEM_UNKNOWN_ISSUER, which is then listed once; the trace still shows both.
        if (std::find(m_report.vecProblems.begin(), m_report.vecProblems.end(), nProblem) == m_report.vecProblems.end())
            m_report.vecProblems.push_back(nProblem);
        m_events.Trace("tls", "certificate: " + FromUiText(error.errorString()));
    }
    // The weightiest first: that nobody vouches for it, then that it names
    // another server, then its dates (the enumeration's order).
    std::sort(m_report.vecProblems.begin(), m_report.vecProblems.end());
    if (!certificate.isNull())
    {
        m_report.strNames = CertificateNames(certificate);
        m_report.strSubject = DistinguishedName(certificate, false);
        m_report.strIssuer = DistinguishedName(certificate, true);
        m_report.strValidFrom = UtcText(certificate.effectiveDate());
        m_report.strValidTo = UtcText(certificate.expiryDate());
        m_report.strSha256 = strSha256;
    }
    m_report.strPinnedSha256 = m_strPinnedSha256;
    m_bHasReport = true;
    // With a pin set, the news is that the server shows another certificate than the accepted one,
    // whatever the verification errors are. Those stay in the report's list.
    if (!m_strPinnedSha256.empty())
        m_nTlsProblem = TLS_PROBLEM_CHANGED;
    else
        m_nTlsProblem = m_report.vecProblems.empty() ? TLS_PROBLEM_UNTRUSTED : m_report.vecProblems.front();
}

void CQtSocketEngine::OnSocketEncrypted()
{
    if (m_eTls != TLS_HANDSHAKE)
        return;
    m_eTls = TLS_ON;
    const QSslCipher cipher = m_pSocket->sessionCipher();
    m_events.Trace("tls", "ok " + ProtocolName(m_pSocket->sessionProtocol()) + " " + FromUiText(cipher.name()));
    // OnEncrypted can still be waiting behind OnConnect here: Dispatch tells the connection first,
    // even when both are pending.
    m_nConnectError = 0;
    Post(PENDING_ENCRYPTED);
    // Data may have come with the handshake's last flight.
    if (m_pSocket->bytesAvailable() > 0)
        Post(PENDING_RECEIVE);
}

void CQtSocketEngine::FailTls(int nProblem)
{
    // One failed handshake can be reported by the error, by the disconnect and by the timeout. The
    // first moves m_eTls on to TLS_FAILED, and the later ones end here.
    if (m_eTls != TLS_HANDSHAKE)
        return;
    m_eTls = TLS_FAILED;
    // A verdict that OnSslErrors reached on the certificate is more exact than the reason drawn
    // from the error that follows it, so it is kept.
    if (m_nTlsProblem == TLS_PROBLEM_NONE)
        m_nTlsProblem = nProblem;
    // The failure is told once, by OnEncrypted; the connection's end that
    // comes with it is not told again.
    m_bPeerGone = true;
    // PENDING_CONNECT is left standing: if OnConnect has not been told yet, it still comes before
    // OnEncrypted.
    m_nPending &= ~(PENDING_RECEIVE | PENDING_RECEIVE_ERROR | PENDING_CLOSE);
    Post(PENDING_ENCRYPTED);
}

int CQtSocketEngine::Send(const void* pBuf, int nBufLen, int& nError)
{
    // Nothing goes out while the handshake runs or after it failed: it would
    // leave in clear, or on a connection nobody has vouched for.
    if (m_pSocket == nullptr || m_pSocket->state() != QAbstractSocket::ConnectedState || m_eTls == TLS_HANDSHAKE
        || m_eTls == TLS_FAILED)
    {
        nError = m_pSocket == nullptr ? ENOTSOCK : ENOTCONN;
        return SOCKET_ERROR;
    }
    if (nBufLen <= 0)
        return 0;
    const qint64 nWritten = m_pSocket->write(static_cast<const char*>(pBuf), nBufLen);
    if (nWritten < 0)
    {
        nError = EIO;
        return SOCKET_ERROR;
    }
    // Hands the kernel what it takes now; the rest stays in Qt's buffer and leaves from the event
    // loop. The count returned is therefore what Qt accepted, not what the peer received.
    m_pSocket->flush();
    // Sending counts as activity, which leaves the peer the full time to answer. With a timeout of
    // 30000 ms and a send after 20000 ms of silence, it runs out at 50000 ms.
    RestartReceiveTimer();
    return static_cast<int>(nWritten);
}

int CQtSocketEngine::Receive(void* pBuf, int nBufLen, int nFlags, int& nError)
{
    if (m_pSocket == nullptr)
    {
        nError = ENOTSOCK;
        return SOCKET_ERROR;
    }
    if (nBufLen <= 0)
        return 0;
    // After a reset Qt closes the device and drops what it held.
    char* pData = static_cast<char*>(pBuf);
    qint64 nRead = 0;
    if (m_eTls == TLS_HANDSHAKE || m_eTls == TLS_FAILED)
    {
        // EWOULDBLOCK says to come back later, as the handshake may still succeed; after a failed
        // one no data will come, hence ENOTCONN.
        nError = m_eTls == TLS_FAILED ? ENOTCONN : EWOULDBLOCK;
        return SOCKET_ERROR;
    }
    if (m_pSocket->isOpen())
        nRead = (nFlags & MSG_PEEK) != 0 ? m_pSocket->peek(pData, nBufLen)
                                         : m_pSocket->read(pData, nBufLen);
    if (nRead > 0)
    {
        // Qt signals readyRead for new bytes only, so a partial read has to post the next notice
        // itself: with 100 bytes held and 40 read, 60 remain and OnReceive comes again. A peek
        // takes nothing and posts nothing.
        if (m_pSocket->bytesAvailable() > 0 && (nFlags & MSG_PEEK) == 0)
            Post(PENDING_RECEIVE);
        return static_cast<int>(nRead);
    }
    // Asked after the read, so that bytes held from before the peer's end are delivered ahead of
    // the 0 that marks it.
    if (m_bPeerGone && m_nReceiveError == 0)
        return 0;
    // A recorded failure comes first and is repeated at each call until the socket is closed.
    // Otherwise an open connection with nothing to read gives EWOULDBLOCK, and one not made yet
    // gives ENOTCONN.
    nError = m_nReceiveError != 0 ? m_nReceiveError : m_bConnected ? EWOULDBLOCK : ENOTCONN;
    return SOCKET_ERROR;
}

void CQtSocketEngine::Close()
{
    CloseHandles();
}

void CQtSocketEngine::CloseHandles()
{
    // m_bDispatchPosted is left as it is, because a queued Dispatch still arrives. It finds
    // nothing pending and returns, or serves what a reopened socket has posted meanwhile.
    m_nPending = 0;
    m_bConnected = false;
    m_bPeerGone = false;
    m_nConnectError = 0;
    m_nReceiveError = 0;
    m_eTls = TLS_NONE;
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
        // abort can emit disconnected, which OnSocketDisconnected would take for the peer's end;
        // hence the connections are cut before it.
        m_pSocket->abort();
        delete m_pSocket;
        m_pSocket = nullptr;
    }
    // The kernel keeps the connection until the last descriptor on it is closed, so the duplicate
    // has to go along with Qt's own.
    if (m_hProbe >= 0)
    {
        ::close(m_hProbe);
        m_hProbe = -1;
    }
}

bool CQtSocketEngine::IsConnected() const
{
    return m_pSocket != nullptr && m_pSocket->state() == QAbstractSocket::ConnectedState;
}

void CQtSocketEngine::OnSocketConnected()
{
    m_pConnectTimer->stop();
    m_bConnected = true;
    // From here on silence is measured, the handshake's included.
    RestartReceiveTimer();
    // Commands are short lines, each answered before the next: send at once.
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const int hSocket = static_cast<int>(m_pSocket->socketDescriptor());
    // Close-on-exec keeps the duplicate out of programs started from this process, which would
    // otherwise hold the connection open.
    if (hSocket >= 0 && m_hProbe < 0)
        m_hProbe = ::fcntl(hSocket, F_DUPFD_CLOEXEC, 0);
    m_events.Trace("socket", "connected");
    if (m_eTls == TLS_HANDSHAKE)
        m_events.Trace("tls", "start");
    Post(PENDING_CONNECT);
}

void CQtSocketEngine::OnSocketError(int nQtError)
{
    const auto eError = static_cast<QAbstractSocket::SocketError>(nQtError);
    // Until the TCP connection stands, a failure belongs to OnConnect, even when TLS was asked
    // for; OnEncrypted is then not told.
    if (!m_bConnected)
    {
        // The first outcome stands. After OnConnectTimeout has set ETIMEDOUT, an error raised by
        // its abort ends here.
        if ((m_nPending & PENDING_CONNECT) != 0 || m_nConnectError != 0)
            return;
        m_pConnectTimer->stop();
        const int nCode = ErrorCode(eError);
        m_events.Trace("socket", "connect failed: " + FromUiText(m_pSocket->errorString()));
        m_nConnectError = nCode;
        Post(PENDING_CONNECT);
        return;
    }
    if (m_eTls == TLS_HANDSHAKE)
    {
        const QString strQtError = m_pSocket->errorString();
        m_events.Trace("tls", "handshake failed: " + FromUiText(strQtError));
        FailTls(eError == QAbstractSocket::RemoteHostClosedError ? TLS_PROBLEM_CLOSED : HandshakeProblem(strQtError));
        return;
    }
    if (eError == QAbstractSocket::RemoteHostClosedError)
        OnPeerGone(WasReset(m_hProbe) ? ECONNRESET : 0);
    else
        OnPeerGone(ErrorCode(eError));
}

void CQtSocketEngine::OnSocketDisconnected()
{
    if (m_eTls == TLS_HANDSHAKE)
    {
        FailTls(TLS_PROBLEM_CLOSED);
        return;
    }
    // Often the second report of one end, after OnSocketError; OnPeerGone then returns at once. An
    // end before the connection stood is left to the connect failure.
    if (m_bConnected)
        OnPeerGone(WasReset(m_hProbe) ? ECONNRESET : 0);
}

// Records the connection's end once. 0 is an orderly close and leads to OnClose; another code is
// kept for Receive and leads to OnReceive with that code.
void CQtSocketEngine::OnPeerGone(int nErrorCode)
{
    if (m_bPeerGone)
        return;
    m_bPeerGone = true;
    m_pReceiveTimer->stop();
    if (nErrorCode == 0)
    {
        m_events.Trace("socket", "closed by the peer");
        Post(PENDING_CLOSE);
    }
    else
    {
        m_events.Trace("socket", "connection failed: error " + std::to_string(nErrorCode));
        m_nReceiveError = nErrorCode;
        Post(PENDING_RECEIVE_ERROR);
    }
}

void CQtSocketEngine::OnConnectTimeout()
{
    // The timer can fire when an outcome is recorded but not yet told; that outcome is then kept.
    if (m_pSocket == nullptr || m_bConnected || (m_nPending & PENDING_CONNECT) != 0 || m_nConnectError != 0)
        return;
    m_events.Trace("socket", "connect timed out");
    // Set first: whatever ending the lookup or the handshake reports is then
    // this failure already.
    m_nConnectError = ETIMEDOUT;
    m_pSocket->abort();
    Post(PENDING_CONNECT);
}

void CQtSocketEngine::OnReceiveTimeout()
{
    if (m_pSocket == nullptr || !m_bConnected || m_bPeerGone)
        return;
    // Bytes that came but are not read yet are no silence.
    if (m_pSocket->bytesAvailable() > 0)
    {
        RestartReceiveTimer();
        return;
    }
    m_events.Trace("socket", "nothing received for " + std::to_string(m_nReceiveTimeoutMs) + " ms");
    if (m_eTls == TLS_HANDSHAKE)
    {
        // Comes before abort, whose disconnected signal would otherwise record TLS_PROBLEM_CLOSED
        // in place of the timeout.
        FailTls(TLS_PROBLEM_TIMED_OUT);
        m_pSocket->abort();
        return;
    }
    OnPeerGone(ETIMEDOUT);
}

void CQtSocketEngine::StartWaitTimer(int nMs)
{
    if (m_pSocket == nullptr)
        return;
    // A wait that ran out but was not told yet is dropped, so a restart does not bring an early
    // OnWaitTimer.
    m_nPending &= ~PENDING_WAIT;
    // Starting again replaces a wait still running, as there is one timer for them all. With 0 it
    // runs out as soon as the event loop turns.
    m_pWaitTimer->start(nMs > 0 ? nMs : 0);
}

void CQtSocketEngine::RestartReceiveTimer()
{
    // Once the peer is gone the timer stays off, so a late signal or a Send cannot bring a second
    // failure.
    if (m_pReceiveTimer == nullptr || m_nReceiveTimeoutMs <= 0 || !m_bConnected || m_bPeerGone)
        return;
    m_pReceiveTimer->start(m_nReceiveTimeoutMs);
}

void CQtSocketEngine::Post(unsigned nPending)
{
    // Each kind is one bit, so repeats merge: two arrivals before the next Dispatch give one
    // OnReceive, and the reader learns from Receive whether more is left.
    m_nPending |= nPending;
    // One queued Dispatch is enough for all bits. During a notification the bit is only recorded,
    // and Dispatch queues the next turn when the handler returns.
    if (m_bDispatchPosted || m_bInNotification)
        return;
    m_bDispatchPosted = true;
    // Queued, so that no notification runs inside the caller's own Connect, Send or Receive, nor
    // inside a signal of the socket.
    QMetaObject::invokeMethod(m_pContext.get(), [this] { Dispatch(); }, Qt::QueuedConnection);
}

void CQtSocketEngine::Dispatch()
{
    m_bDispatchPosted = false;
    // Nothing is pending when the socket was closed after this call was queued.
    if (m_bInNotification || m_nPending == 0)
        return;

    // One notification per turn of the event loop, in the order the platform
    // gives them: the connection, its data, its failure, its end.
    unsigned nTaken = 0;
    // With the connection and data both pending, this turn tells OnConnect and the next one
    // OnReceive. The list's order decides, not the values of the bits.
    for (unsigned nKind : {PENDING_CONNECT, PENDING_ENCRYPTED, PENDING_RECEIVE, PENDING_RECEIVE_ERROR, PENDING_CLOSE,
                           PENDING_WAIT})
    {
        if ((m_nPending & nKind) != 0)
        {
            nTaken = nKind;
            break;
        }
    }
    // Cleared before the handler runs: a Receive inside OnReceive that leaves bytes sets the bit
    // again, and clearing it afterwards would lose that notice.
    m_nPending &= ~nTaken;

    m_bInNotification = true;
    switch (nTaken)
    {
    case PENDING_CONNECT:
        // A kind that Open's mask leaves out is used up without a call, so it does not hold back
        // the kinds after it.
        if ((m_lEvents & FD_CONNECT) != 0)
            m_events.OnConnect(m_nConnectError);
        break;
    case PENDING_RECEIVE:
        if ((m_lEvents & FD_READ) != 0)
            m_events.OnReceive(0);
        break;
    case PENDING_RECEIVE_ERROR:
        if ((m_lEvents & FD_READ) != 0)
            m_events.OnReceive(m_nReceiveError);
        break;
    case PENDING_CLOSE:
        if ((m_lEvents & FD_CLOSE) != 0)
            m_events.OnClose(0);
        break;
    case PENDING_ENCRYPTED:
        // The handshake's outcome and the wait timer are told whatever the mask says.
        m_events.OnEncrypted(m_eTls == TLS_ON ? 0 : SOCKET_ERROR_TLS);
        break;
    case PENDING_WAIT:
        m_events.OnWaitTimer();
        break;
    }
    m_bInNotification = false;

    // Adds no bit; it only queues the next turn for what is left or was posted by the handler.
    if (m_nPending != 0)
        Post(0);
}
