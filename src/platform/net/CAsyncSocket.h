// A stream socket with asynchronous notifications (connect, data, close) over
// QTcpSocket, delivered one at a time from the thread's event loop.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>

class QObject;
class QTcpSocket;
class QTimer;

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

class CAsyncSocket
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
    // open already or the arguments ask for something else.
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
    const std::string& GetHostName() const { return m_strHost; }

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
    virtual void OnReceive(int nErrorCode);
    virtual void OnAccept(int nErrorCode);
    virtual void OnConnect(int nErrorCode);
    virtual void OnClose(int nErrorCode);
    virtual void OnWaitTimer();

private:
    enum : unsigned
    {
        PENDING_CONNECT = 0x01,
        PENDING_RECEIVE = 0x02,
        PENDING_RECEIVE_ERROR = 0x04,
        PENDING_CLOSE = 0x08,
        PENDING_WAIT = 0x10,
    };

    void CloseHandles();
    void OnSocketConnected();
    void OnSocketError(int nQtError);
    void OnSocketDisconnected();
    void OnPeerGone(int nErrorCode);
    void OnConnectTimeout();
    void OnReceiveTimeout();
    // Restarts the receive timeout while connected and the peer is there.
    void RestartReceiveTimer();
    void Post(unsigned nPending);
    void Dispatch();

    std::unique_ptr<QObject> m_pContext;   // receiver of the queued dispatches
    QTcpSocket* m_pSocket = nullptr;       // owned; deleted by Close
    QTimer* m_pConnectTimer = nullptr;     // children of m_pContext
    QTimer* m_pReceiveTimer = nullptr;
    QTimer* m_pWaitTimer = nullptr;
    int m_nConnectTimeoutMs = SOCKET_CONNECT_TIMEOUT_MS;
    int m_nReceiveTimeoutMs = SOCKET_RECEIVE_TIMEOUT_MS;
    std::string m_strHost;
    int m_hProbe = -1;                     // close-on-exec duplicate of the connected descriptor (below)
    long m_lEvents = 0;
    unsigned m_nPending = 0;
    int m_nConnectError = 0;
    int m_nReceiveError = 0;
    int m_nLastError = 0;
    bool m_bConnected = false;             // OnConnect(0) is due or delivered
    bool m_bPeerGone = false;              // reset, failed or closed by the peer
    bool m_bDispatchPosted = false;
    bool m_bInNotification = false;
};
