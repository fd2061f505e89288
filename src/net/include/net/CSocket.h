// A client stream socket on QSslSocket: clear text, TLS from the first byte,
// or clear text upgraded to TLS (STARTTLS); the server's certificate checked
// against the system's authorities, a CA file and an accepted fingerprint; a
// connect time limit and a receive time limit. It tells its user through
// signals, each from the event loop (a queued call), one at a time, never
// from inside one of its own calls, and never after Close.
#pragma once

#include "net/TlsTypes.h"

#include <QList>
#include <QObject>

#include <cstddef>
#include <string>
#include <string_view>

class QSslError;
class QSslSocket;
class QTimer;

// Why a connection failed.
enum class ESocketError
{
    HostNotFound,  // the name does not resolve, or the server text has no host
    InvalidPort,   // the server text's port is not one
    Refused,
    TimedOut,      // no connection within the connect limit, or nothing received within the receive limit
    Unreachable,   // no route, no network
    Reset,         // the connection was reset while connected
    Tls,           // the TLS handshake or the certificate's check failed: TlsProblem() says why
    Other,
};

// How long a connection attempt (the name lookup included) may take, and how
// long a connected socket may go without receiving a byte, by default.
constexpr int SOCKET_CONNECT_TIMEOUT_MS = 30000;
constexpr int SOCKET_RECEIVE_TIMEOUT_MS = 60000;

class CSocket : public QObject
{
    Q_OBJECT

public:
    explicit CSocket(QObject* pParent = nullptr);
    // Closes the socket: nothing is told after it.
    ~CSocket() override;

    // The limits of the next Connect (ms; 0 waits for ever). The receive
    // limit runs from the connection, the last byte received and the last
    // byte sent.
    void SetTimeouts(int nConnectMs, int nReceiveMs);

    // Starts connecting to strServer ("host", "host:port", "[v6]:port"; without
    // a port, nDefaultPort), TLS from the first byte when bTls (TLS 1.2 or
    // later, the certificate verified against the host as typed). Connected
    // (and with TLS, Encrypted) or Failed follow; a server text that is no
    // host and port fails too, from the event loop. A socket still open is
    // closed first.
    virtual void Connect(const std::string& strServer, unsigned nDefaultPort, bool bTls, const CTlsOptions& options);
    // Starts the TLS handshake on a connected clear-text socket; Encrypted or
    // Failed(Tls) follow. False when bytes came in clear that were not read:
    // they were sent before the handshake and must never pass for encrypted
    // data (they are dropped; the socket is left as it was), or when the
    // socket is not connected in clear.
    virtual bool StartTls(const CTlsOptions& options);
    // Queues the bytes and pushes them to the network; false when not
    // connected (or during the handshake, or after it failed: nothing goes
    // out in clear or unverified).
    virtual bool Send(std::string_view data);
    // Takes up to nMax received bytes (appended to strOut); their count.
    // Bytes left unread bring another Readable.
    virtual std::size_t Read(std::string& strOut, std::size_t nMax);
    // Ends the connection at once; unsent bytes are dropped. Nothing is told
    // after it, not even what was due.
    virtual void Close();

    bool IsOpen() const { return m_pSocket != nullptr; }
    virtual bool IsConnected() const;
    bool IsEncrypted() const { return m_eTls == ETls::On; }
    // The host part of the last Connect's server text.
    const std::string& HostName() const { return m_strHost; }
    // After Failed(Tls): what went wrong, and, when it was the server
    // certificate, the certificate and its problems.
    ETlsProblem TlsProblem() const { return m_eTlsProblem; }
    bool CertificateReport(CCertificateReport& report) const;

signals:
    void Connected();
    // The TLS handshake succeeded and the certificate passed.
    void Encrypted();
    // Bytes can be read.
    void Readable();
    // The peer closed the connection in order, after every Readable for what it sent.
    void Closed();
    // The connection attempt, the connection or its TLS failed; nothing follows.
    void Failed(ESocketError eError);

private:
    enum class ETls
    {
        None,       // clear text
        Handshake,  // the handshake runs: nothing is sent or received
        On,
        Failed,     // the handshake failed: the connection is unusable
    };
    enum : unsigned
    {
        PENDING_CONNECTED = 0x01,
        PENDING_ENCRYPTED = 0x02,
        PENDING_READABLE = 0x04,
        PENDING_FAILED = 0x08,
        PENDING_CLOSED = 0x10,
    };

    void CloseHandles();
    void PrepareTls(const CTlsOptions& options);
    void OnSocketConnected();
    void OnSocketError(int nQtError);
    void OnSocketDisconnected();
    void OnSslErrors(const QList<QSslError>& errors);
    void OnSocketEncrypted();
    void OnAlert(bool bSent, int nType);
    // The handshake ended without success; eProblem unless a certificate
    // problem is known already.
    void FailTls(ETlsProblem eProblem);
    // The handshake failed in the TLS library: what the alerts of this
    // handshake say of why.
    ETlsProblem HandshakeProblem() const;
    void Fail(ESocketError eError);
    void OnConnectTimeout();
    void OnReceiveTimeout();
    void RestartReceiveTimer();
    void Post(unsigned nPending);
    void Dispatch();

    QSslSocket* m_pSocket = nullptr;   // owned; deleted by CloseHandles
    QTimer* m_pConnectTimer = nullptr;  // children
    QTimer* m_pReceiveTimer = nullptr;
    int m_nConnectTimeoutMs = SOCKET_CONNECT_TIMEOUT_MS;
    int m_nReceiveTimeoutMs = SOCKET_RECEIVE_TIMEOUT_MS;
    std::string m_strHost;
    int m_hProbe = -1;                  // close-on-exec duplicate of the connected descriptor
    unsigned m_nPending = 0;
    ESocketError m_eError = ESocketError::Other;
    bool m_bConnected = false;          // Connected is due or told
    bool m_bEnded = false;              // failed, or closed by the peer: told once
    bool m_bDispatchPosted = false;
    bool m_bInSignal = false;
    ETls m_eTls = ETls::None;
    std::string m_strPinnedSha256;
    ETlsProblem m_eTlsProblem = TLS_PROBLEM_NONE;
    // The TLS alerts of the handshake (QSsl::AlertType values), sent and received.
    QList<int> m_alertsSent;
    QList<int> m_alertsReceived;
    bool m_bHasReport = false;
    CCertificateReport m_report;
};
