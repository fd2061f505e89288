// A stream socket with asynchronous notifications (connect, data, close),
// delivered one at a time from the thread's event loop; in clear text, with
// TLS from the first byte, or upgraded to TLS on request. The network work is
// done by an engine of the network module (CNetModule), loaded at the first
// Create.
#pragma once

#include "platform/net/CSocketEvents.h"
#include "platform/net/TlsTypes.h"

#include <sys/socket.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CSocketEngine;
class QObject;

// Notifications a socket asks for in Create.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;
constexpr long FD_ALL_EVENTS = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

// Result of Send and Receive when they fail; GetLastError() then says why.
constexpr int SOCKET_ERROR = -1;

// Error codes of the notifications and of GetLastError(): 0 is success, the
// others are errno values (ECONNREFUSED, ECONNRESET, ETIMEDOUT, ...), except a
// host name that does not resolve and a port that is not one, which have codes
// of their own.
constexpr int SOCKET_ERROR_HOST_NOT_FOUND = 0x10001;
constexpr int SOCKET_ERROR_INVALID_PORT = 0x10002;

// How long a connection attempt (the name lookup included) may take, and how
// long a connected socket may go without receiving a byte, by default.
constexpr int SOCKET_CONNECT_TIMEOUT_MS = 30000;
constexpr int SOCKET_RECEIVE_TIMEOUT_MS = 60000;

// The TLS handshake or the check of the server's certificate failed;
// GetTlsProblem() says why.
constexpr int SOCKET_ERROR_TLS = 0x10003;

// The network module could not be loaded: this program cannot make a
// connection at all.
constexpr int SOCKET_ERROR_NO_NETWORK = 0x10004;

class CAsyncSocket : private CSocketEvents
{
public:
    CAsyncSocket();
    // Closes the socket as Close() of this class does: no notification follows.
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Makes a stream socket on any local port that notifies the events of
    // lEvent (FD_READ: OnReceive, FD_CONNECT: OnConnect, FD_CLOSE: OnClose; the
    // others are accepted and never fire on a connecting socket). Only port 0,
    // SOCK_STREAM and no local address are offered. False when the socket is
    // open already, the arguments ask for something else, or the network
    // module cannot be loaded (SOCKET_ERROR_NO_NETWORK; a Connect that follows
    // then fails with it and OnConnect tells it, as below).
    bool Create(unsigned nSocketPort = 0, int nSocketType = SOCK_STREAM,
                long lEvent = FD_ALL_EVENTS, const char* pszSocketAddress = nullptr);

    // Starts connecting to strServer, which is a host name or address, optionally
    // with its own port: "host:port", "[v6-address]:port"; without one, nPort.
    // The name is resolved off the GUI thread. OnConnect reports the outcome,
    // ETIMEDOUT when it has not come within the connect timeout. True when the
    // attempt has started; false (GetLastError() says why) when the socket is
    // not created, is connecting or connected already, or the server text is
    // not a valid host and port. That last failure is also what OnConnect
    // then reports (SOCKET_ERROR_INVALID_PORT or SOCKET_ERROR_HOST_NOT_FOUND),
    // so that an owner who leaves the result alone still hears of it.
    bool Connect(const std::string& strServer, unsigned nPort);
    // The host part of the server text of the last Connect.
    const std::string& GetHostName() const;

    // The connect timeout, and the receive timeout: a connected socket that
    // has received nothing for that long since it connected, last received
    // or last sent is taken as failed and reports OnReceive(ETIMEDOUT).
    // Milliseconds; 0 waits for ever. They apply from the next Connect and
    // the next byte on.
    void SetTimeouts(int nConnectMs, int nReceiveMs);

    // A one-shot wait of the open socket's own: OnWaitTimer() comes nMs
    // later, from the event loop and by the rules of the notifications (not
    // after Close). Starting it again replaces it.
    void StartWaitTimer(int nMs);

    // As Connect, but the connection is TLS from its first byte (TLS 1.2 or
    // later, the certificate verified against the host name given): OnConnect
    // reports the TCP connection, OnEncrypted the end of the handshake, and
    // data is notified only once the connection is encrypted.
    bool ConnectTls(const std::string& strServer, unsigned nPort, const CTlsOptions& options);

    // Starts the TLS handshake on a connected clear-text socket (STARTTLS);
    // OnEncrypted reports its end. Bytes that arrived in clear and were not
    // read are dropped, and the upgrade is refused (false, EPROTO): they were
    // sent before the handshake and must never pass for encrypted data.
    bool StartTls(const CTlsOptions& options);

    // Queues nBufLen bytes for sending and pushes them to the network at once.
    // Returns the count queued, or SOCKET_ERROR when not connected. nFlags is
    // not used.
    virtual int Send(const void* pBuf, int nBufLen, int nFlags = 0);

    // Takes up to nBufLen received bytes. Returns their count; 0 when the peer
    // has closed the connection and nothing is left; SOCKET_ERROR with
    // EWOULDBLOCK when nothing has arrived (or ENOTCONN). Bytes left unread
    // bring another OnReceive. nFlags: MSG_PEEK leaves the bytes in place.
    virtual int Receive(void* pBuf, int nBufLen, int nFlags = 0);

    // Closes the socket at once (unsent bytes are dropped). No notification is
    // delivered after it, not even one already due.
    virtual void Close();

    // True from a successful Create until Close: the socket holds a handle,
    // whether or not it is connected.
    bool IsOpen() const;
    bool IsConnected() const;
    int GetLastError() const { return m_nLastError; }
    // True once the TLS handshake of this connection succeeded.
    bool IsEncrypted() const;
    // After OnEncrypted with an error: what went wrong (ETlsProblem).
    int GetTlsProblem() const;
    // After OnEncrypted with an error that is the server certificate's: the
    // certificate and the reasons; false when the failure was not the
    // certificate's (the handshake itself failed).
    bool GetCertificateReport(CCertificateReport& report) const;


    // Splits a server text into host and port as Connect does. False when the
    // port part is not a number from 1 to 65535 or the host part is empty.
    static bool SplitHostPort(const std::string& strServer, unsigned nDefaultPort,
                              std::string& strHost, unsigned& nPort);
    // The same, with the reason: 0, SOCKET_ERROR_INVALID_PORT (a port part
    // that is not a number from 1 to 65535) or SOCKET_ERROR_HOST_NOT_FOUND (no
    // host part, or an unclosed "[").
    static int ParseServer(const std::string& strServer, unsigned nDefaultPort,
                           std::string& strHost, unsigned& nPort);

protected:
    // Notifications, each with an error code (0 = success). They come from the
    // event loop, one at a time: never from inside Send, Receive or Close,
    // never while another notification of this socket is being handled, and
    // never after Close.
    //  OnConnect: the connection attempt ended (an error: it failed).
    //  OnReceive: data has arrived (0); or the connection was reset or failed
    //             while connected (an error code; no OnClose follows).
    //  OnClose:   the peer closed the connection in order (0), after every
    //             OnReceive for the data it sent before.
    //  OnEncrypted: the TLS handshake ended (0: encrypted and verified;
    //             SOCKET_ERROR_TLS: it failed, no other notification follows).
    void OnReceive(int nErrorCode) override;
    void OnEncrypted(int nErrorCode) override;
    virtual void OnAccept(int nErrorCode);
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;
    void OnWaitTimer() override;

private:
    // The engine's trace lines go to the program's trace.
    void Trace(std::string_view strKind, std::string_view strText) override;
    bool StartConnect(const std::string& strServer, unsigned nPort, bool bTls, const CTlsOptions& options);
    // Without an engine: tells OnConnect(nErrorCode) from the event loop, by
    // the rules of the notifications.
    void PostConnectFailure(int nErrorCode);

    std::unique_ptr<CSocketEngine> m_pEngine;  // from the first successful Create on
    std::unique_ptr<QObject> m_pFailure;       // a PostConnectFailure that is due
    int m_nConnectTimeoutMs = SOCKET_CONNECT_TIMEOUT_MS;
    int m_nReceiveTimeoutMs = SOCKET_RECEIVE_TIMEOUT_MS;
    std::string m_strHost;                     // without an engine
    int m_nLastError = 0;
    bool m_bNoNetwork = false;                 // the last Create found no network module
};
