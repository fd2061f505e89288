#include "net/CSocket.h"

#include "net/CServerText.h"
#include "core/CTrace.h"
#include "uitext/UiText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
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

namespace
{
// What QSslSocket buffers ahead of Read; past it the kernel and TCP flow
// control hold the rest, so a fast peer cannot grow memory.
constexpr qint64 READ_BUFFER_BYTES = 64 * 1024;

ESocketError ConnectError(QAbstractSocket::SocketError eError)
{
    switch (eError)
    {
    case QAbstractSocket::ConnectionRefusedError: return ESocketError::Refused;
    case QAbstractSocket::HostNotFoundError: return ESocketError::HostNotFound;
    case QAbstractSocket::SocketTimeoutError: return ESocketError::TimedOut;
    case QAbstractSocket::NetworkError: return ESocketError::Unreachable;
    case QAbstractSocket::RemoteHostClosedError: return ESocketError::Reset;
    default: return ESocketError::Other;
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
        for (const QString& strValue : values)
            parts << QString::fromLatin1(attribute) + u'=' + strValue;
    }
    return FromUiText(parts.join(QStringLiteral(", ")));
}

std::string UtcText(const QDateTime& time)
{
    return FromUiText(time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
}

// What one verification error says of the certificate.
ETlsProblem CertificateProblem(const QSslError& error)
{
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

std::string ProtocolName(QSsl::SslProtocol eProtocol)
{
    switch (eProtocol)
    {
    case QSsl::TlsV1_2: return "TLSv1.2";
    case QSsl::TlsV1_3: return "TLSv1.3";
    default: return "TLS";
    }
}

void Trace(std::string_view strKind, const std::string& strText)
{
    CTrace::Write(strKind, strText);
}
}  // namespace

CSocket::CSocket(QObject* pParent)
    : QObject(pParent)
{
    m_pConnectTimer = new QTimer(this);
    m_pConnectTimer->setSingleShot(true);
    connect(m_pConnectTimer, &QTimer::timeout, this, &CSocket::OnConnectTimeout);
    m_pReceiveTimer = new QTimer(this);
    m_pReceiveTimer->setSingleShot(true);
    connect(m_pReceiveTimer, &QTimer::timeout, this, &CSocket::OnReceiveTimeout);
}

CSocket::~CSocket()
{
    CloseHandles();
}

void CSocket::SetTimeouts(int nConnectMs, int nReceiveMs)
{
    m_nConnectTimeoutMs = std::max(nConnectMs, 0);
    m_nReceiveTimeoutMs = std::max(nReceiveMs, 0);
}

void CSocket::Connect(const std::string& strServer, unsigned nDefaultPort, bool bTls, const CTlsOptions& options)
{
    CloseHandles();
    m_pSocket = new QSslSocket;
    m_pSocket->setReadBufferSize(READ_BUFFER_BYTES);
    connect(m_pSocket, &QSslSocket::connected, this, &CSocket::OnSocketConnected);
    connect(m_pSocket, &QSslSocket::readyRead, this, [this] {
        RestartReceiveTimer();
        if (m_eTls != ETls::Handshake && m_eTls != ETls::Failed)
            Post(PENDING_READABLE);
    });
    connect(m_pSocket, &QSslSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError eError) { OnSocketError(eError); });
    connect(m_pSocket, &QSslSocket::disconnected, this, &CSocket::OnSocketDisconnected);
    connect(m_pSocket, &QSslSocket::sslErrors, this, &CSocket::OnSslErrors);
    connect(m_pSocket, &QSslSocket::encrypted, this, &CSocket::OnSocketEncrypted);
    connect(m_pSocket, &QSslSocket::alertSent, this,
            [this](QSsl::AlertLevel, QSsl::AlertType eType, const QString&) { OnAlert(true, int(eType)); });
    connect(m_pSocket, &QSslSocket::alertReceived, this,
            [this](QSsl::AlertLevel, QSsl::AlertType eType, const QString&) { OnAlert(false, int(eType)); });

    if (bTls)
        PrepareTls(options);
    const CServerText server = CServerText::Parse(strServer, nDefaultPort);
    m_strHost = server.strHost;
    if (!server.IsValid())
    {
        Trace("socket", "not a host and port: " + strServer);
        Fail(server.eError == CServerText::EError::InvalidPort ? ESocketError::InvalidPort
                                                                : ESocketError::HostNotFound);
        return;
    }
    Trace("socket", "connect " + m_strHost + " port " + std::to_string(server.nPort) + (bTls ? " tls" : ""));
    if (m_nConnectTimeoutMs > 0)
        m_pConnectTimer->start(m_nConnectTimeoutMs);
    // The name the user typed is the one the certificate must carry (an
    // address literal is checked against the certificate's addresses).
    if (bTls)
    {
        m_eTls = ETls::Handshake;
        m_pSocket->connectToHostEncrypted(ToUiText(m_strHost), static_cast<quint16>(server.nPort));
    }
    else
    {
        m_pSocket->connectToHost(ToUiText(m_strHost), static_cast<quint16>(server.nPort));
    }
}

void CSocket::PrepareTls(const CTlsOptions& options)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.strCaFile.empty())
    {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(ToUiText(options.strCaFile), QSsl::Pem);
        if (authorities.isEmpty())
            Trace("tls", "no authority read from " + options.strCaFile);
        configuration.addCaCertificates(authorities);
    }
    m_pSocket->setSslConfiguration(configuration);
    m_strPinnedSha256 = options.strPinnedSha256;
    m_eTlsProblem = TLS_PROBLEM_NONE;
    m_alertsSent.clear();
    m_alertsReceived.clear();
    m_bHasReport = false;
    m_report = CCertificateReport();
}

bool CSocket::StartTls(const CTlsOptions& options)
{
    if (m_pSocket == nullptr || m_pSocket->state() != QAbstractSocket::ConnectedState || m_eTls != ETls::None)
        return false;
    // Whatever came in clear after the reply that ends the clear-text part
    // was sent before the handshake: a man in the middle's text, never the
    // server's encrypted replies.
    m_nPending &= ~PENDING_READABLE;
    if (m_pSocket->bytesAvailable() > 0)
    {
        Trace("tls", "dropped " + std::to_string(m_pSocket->bytesAvailable()) + " bytes sent before the handshake");
        m_pSocket->readAll();
        return false;
    }
    PrepareTls(options);
    m_eTls = ETls::Handshake;
    Trace("tls", "start");
    m_pSocket->startClientEncryption();
    return true;
}

bool CSocket::CertificateReport(CCertificateReport& report) const
{
    if (!m_bHasReport)
        return false;
    report = m_report;
    return true;
}

void CSocket::OnSslErrors(const QList<QSslError>& errors)
{
    const QSslCertificate certificate = m_pSocket->peerCertificate();
    const std::string strSha256 =
        certificate.isNull() ? std::string()
                             : certificate.digest(QCryptographicHash::Sha256).toHex().toUpper().toStdString();

    // A certificate the user accepted for this server passes although it
    // fails verification; any other stops the handshake.
    if (!strSha256.empty() && strSha256 == m_strPinnedSha256)
    {
        Trace("tls", "trusted " + strSha256);
        m_pSocket->ignoreSslErrors(errors);
        return;
    }

    m_report = CCertificateReport();
    m_report.strHost = m_strHost;
    for (const QSslError& error : errors)
    {
        const int nProblem = CertificateProblem(error);
        if (std::find(m_report.vecProblems.begin(), m_report.vecProblems.end(), nProblem) == m_report.vecProblems.end())
            m_report.vecProblems.push_back(nProblem);
        Trace("tls", "certificate: " + FromUiText(error.errorString()));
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
    if (!m_strPinnedSha256.empty())
        m_eTlsProblem = TLS_PROBLEM_CHANGED;
    else
        m_eTlsProblem = m_report.vecProblems.empty() ? TLS_PROBLEM_UNTRUSTED
                                                     : static_cast<ETlsProblem>(m_report.vecProblems.front());
}

void CSocket::OnAlert(bool bSent, int nType)
{
    Trace("tls", std::string(bSent ? "alert sent " : "alert received ") + std::to_string(nType));
    (bSent ? m_alertsSent : m_alertsReceived).append(nType);
}

ETlsProblem CSocket::HandshakeProblem() const
{
    // The peer's alert says why it ended the handshake, ours why we did; a
    // handshake that ends without any alert met bytes that were no TLS at all
    // (the TLS library sends no alert to what does not look like TLS).
    const auto either = [this](QSsl::AlertType eType) {
        return m_alertsReceived.contains(int(eType)) || m_alertsSent.contains(int(eType));
    };
    if (either(QSsl::AlertType::ProtocolVersion))
        return TLS_PROBLEM_OLD_PROTOCOL;
    if (either(QSsl::AlertType::HandshakeFailure) || either(QSsl::AlertType::InsufficientSecurity))
        return TLS_PROBLEM_NO_COMMON_CIPHER;
    if (m_alertsReceived.isEmpty()
        && (m_alertsSent.isEmpty() || either(QSsl::AlertType::RecordOverflow) || either(QSsl::AlertType::DecodeError)
            || either(QSsl::AlertType::UnexpectedMessage)))
        return TLS_PROBLEM_NOT_TLS;
    return TLS_PROBLEM_HANDSHAKE;
}

void CSocket::OnSocketEncrypted()
{
    if (m_eTls != ETls::Handshake)
        return;
    m_eTls = ETls::On;
    const QSslCipher cipher = m_pSocket->sessionCipher();
    Trace("tls", "ok " + ProtocolName(m_pSocket->sessionProtocol()) + " " + FromUiText(cipher.name()));
    Post(PENDING_ENCRYPTED);
    // Data may have come with the handshake's last flight.
    if (m_pSocket->bytesAvailable() > 0)
        Post(PENDING_READABLE);
}

void CSocket::FailTls(ETlsProblem eProblem)
{
    if (m_eTls != ETls::Handshake)
        return;
    m_eTls = ETls::Failed;
    if (m_eTlsProblem == TLS_PROBLEM_NONE)
        m_eTlsProblem = eProblem;
    m_nPending &= ~PENDING_READABLE;
    Fail(ESocketError::Tls);
}

bool CSocket::Send(std::string_view data)
{
    // Nothing goes out while the handshake runs or after it failed: it would
    // leave in clear, or on a connection nobody has vouched for.
    if (m_pSocket == nullptr || m_pSocket->state() != QAbstractSocket::ConnectedState || m_eTls == ETls::Handshake
        || m_eTls == ETls::Failed)
        return false;
    if (data.empty())
        return true;
    if (m_pSocket->write(data.data(), static_cast<qint64>(data.size())) < 0)
        return false;
    m_pSocket->flush();
    RestartReceiveTimer();
    return true;
}

std::size_t CSocket::Read(std::string& strOut, std::size_t nMax)
{
    if (m_pSocket == nullptr || nMax == 0 || m_eTls == ETls::Handshake || m_eTls == ETls::Failed
        || !m_pSocket->isOpen())
        return 0;
    const std::size_t nStart = strOut.size();
    const std::size_t nWant = std::min<std::size_t>(nMax, static_cast<std::size_t>(m_pSocket->bytesAvailable()));
    if (nWant == 0)
        return 0;
    strOut.resize(nStart + nWant);
    const qint64 nRead = m_pSocket->read(strOut.data() + nStart, static_cast<qint64>(nWant));
    strOut.resize(nStart + static_cast<std::size_t>(std::max<qint64>(nRead, 0)));
    if (m_pSocket->bytesAvailable() > 0)
        Post(PENDING_READABLE);
    return strOut.size() - nStart;
}

void CSocket::Close()
{
    CloseHandles();
}

void CSocket::CloseHandles()
{
    m_nPending = 0;
    m_bConnected = false;
    m_bEnded = false;
    m_eTls = ETls::None;
    m_pConnectTimer->stop();
    m_pReceiveTimer->stop();
    if (m_pSocket != nullptr)
    {
        // Never on the stack here: its signals only record and post.
        disconnect(m_pSocket, nullptr, this, nullptr);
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

bool CSocket::IsConnected() const
{
    return m_pSocket != nullptr && m_pSocket->state() == QAbstractSocket::ConnectedState;
}

void CSocket::OnSocketConnected()
{
    m_pConnectTimer->stop();
    m_bConnected = true;
    RestartReceiveTimer();
    // Commands are short lines, each answered before the next: send at once.
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const int hSocket = static_cast<int>(m_pSocket->socketDescriptor());
    if (hSocket >= 0 && m_hProbe < 0)
        m_hProbe = ::fcntl(hSocket, F_DUPFD_CLOEXEC, 0);
    Trace("socket", "connected");
    if (m_eTls == ETls::Handshake)
        Trace("tls", "start");
    Post(PENDING_CONNECTED);
}

void CSocket::OnSocketError(int nQtError)
{
    const auto eError = static_cast<QAbstractSocket::SocketError>(nQtError);
    if (!m_bConnected)
    {
        m_pConnectTimer->stop();
        if (!m_bEnded)
            Trace("socket", "connect failed: " + FromUiText(m_pSocket->errorString()));
        Fail(ConnectError(eError));
        return;
    }
    if (m_eTls == ETls::Handshake)
    {
        Trace("tls", "handshake failed: " + FromUiText(m_pSocket->errorString()));
        // Classified by what happened, never by the library's words.
        FailTls(eError == QAbstractSocket::RemoteHostClosedError ? TLS_PROBLEM_CLOSED : HandshakeProblem());
        return;
    }
    if (eError == QAbstractSocket::RemoteHostClosedError)
    {
        if (!WasReset(m_hProbe))
        {
            OnSocketDisconnected();
            return;
        }
        Fail(ESocketError::Reset);
        return;
    }
    Fail(eError == QAbstractSocket::SocketTimeoutError ? ESocketError::TimedOut
         : eError == QAbstractSocket::NetworkError     ? ESocketError::Unreachable
                                                       : ESocketError::Other);
}

void CSocket::OnSocketDisconnected()
{
    if (m_eTls == ETls::Handshake)
    {
        FailTls(TLS_PROBLEM_CLOSED);
        return;
    }
    if (!m_bConnected || m_bEnded)
        return;
    if (WasReset(m_hProbe))
    {
        Fail(ESocketError::Reset);
        return;
    }
    m_bEnded = true;
    m_pReceiveTimer->stop();
    Trace("socket", "closed by the peer");
    Post(PENDING_CLOSED);
}

void CSocket::Fail(ESocketError eError)
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_eError = eError;
    m_pConnectTimer->stop();
    m_pReceiveTimer->stop();
    if (m_bConnected && eError != ESocketError::Tls)
        Trace("socket", "connection failed: error " + std::to_string(static_cast<int>(eError)));
    // The failure is told once; a readable or close that came with it is not.
    m_nPending &= ~(PENDING_CLOSED | (eError == ESocketError::Tls ? PENDING_READABLE : 0u));
    Post(PENDING_FAILED);
}

void CSocket::OnConnectTimeout()
{
    if (m_pSocket == nullptr || m_bConnected || m_bEnded)
        return;
    Trace("socket", "connect timed out");
    // Told first: whatever ending the lookup or the handshake reports is then
    // this failure already.
    Fail(ESocketError::TimedOut);
    m_pSocket->abort();
}

void CSocket::OnReceiveTimeout()
{
    if (m_pSocket == nullptr || !m_bConnected || m_bEnded)
        return;
    // Bytes that came but are not read yet are no silence.
    if (m_eTls != ETls::Handshake && m_pSocket->bytesAvailable() > 0)
    {
        RestartReceiveTimer();
        return;
    }
    Trace("socket", "nothing received for " + std::to_string(m_nReceiveTimeoutMs) + " ms");
    if (m_eTls == ETls::Handshake)
    {
        FailTls(TLS_PROBLEM_TIMED_OUT);
        m_pSocket->abort();
        return;
    }
    Fail(ESocketError::TimedOut);
}

void CSocket::RestartReceiveTimer()
{
    if (m_nReceiveTimeoutMs <= 0 || !m_bConnected || m_bEnded)
        return;
    m_pReceiveTimer->start(m_nReceiveTimeoutMs);
}

void CSocket::Post(unsigned nPending)
{
    m_nPending |= nPending;
    if (m_bDispatchPosted || m_bInSignal)
        return;
    m_bDispatchPosted = true;
    QMetaObject::invokeMethod(this, &CSocket::Dispatch, Qt::QueuedConnection);
}

void CSocket::Dispatch()
{
    m_bDispatchPosted = false;
    if (m_bInSignal || m_nPending == 0)
        return;

    // One signal per turn of the event loop, in the platform's order: the
    // connection, its encryption, its data, its failure, its end.
    unsigned nTaken = 0;
    for (unsigned nKind : {PENDING_CONNECTED, PENDING_ENCRYPTED, PENDING_READABLE, PENDING_FAILED, PENDING_CLOSED})
    {
        if ((m_nPending & nKind) != 0)
        {
            nTaken = nKind;
            break;
        }
    }
    m_nPending &= ~nTaken;

    m_bInSignal = true;
    switch (nTaken)
    {
    case PENDING_CONNECTED: emit Connected(); break;
    case PENDING_ENCRYPTED: emit Encrypted(); break;
    case PENDING_READABLE: emit Readable(); break;
    case PENDING_FAILED: emit Failed(m_eError); break;
    case PENDING_CLOSED: emit Closed(); break;
    default: break;
    }
    m_bInSignal = false;

    if (m_nPending != 0)
        Post(0);
}
