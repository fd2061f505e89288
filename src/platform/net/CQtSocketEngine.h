// A socket's engine on QSslSocket, in the network module: the connection,
// its data, its timeouts, TLS and the server certificate's check, told to the
// socket's events one at a time from the event loop.
#pragma once

#include "platform/net/CSocketEngine.h"

#include <QList>

#include <memory>
#include <string>

class QObject;
class QSslError;
class QSslSocket;
class QTimer;

class CQtSocketEngine final : public CSocketEngine
{
public:
    explicit CQtSocketEngine(CSocketEvents& events);
    ~CQtSocketEngine() override;

    void Open(long lEvent) override;
    bool IsOpen() const override { return m_pSocket != nullptr; }
    int Connect(const std::string& strServer, const std::string& strHost, unsigned nPort, int nInvalid, bool bTls,
                const CTlsOptions& options) override;
    const std::string& GetHostName() const override { return m_strHost; }
    void SetTimeouts(int nConnectMs, int nReceiveMs) override;
    void StartWaitTimer(int nMs) override;
    int StartTls(const CTlsOptions& options) override;
    int Send(const void* pBuf, int nBufLen, int& nError) override;
    int Receive(void* pBuf, int nBufLen, int nFlags, int& nError) override;
    void Close() override;
    bool IsConnected() const override;
    bool IsEncrypted() const override { return m_eTls == TLS_ON; }
    int GetTlsProblem() const override { return m_nTlsProblem; }
    bool GetCertificateReport(CCertificateReport& report) const override;

private:
    enum : unsigned
    {
        PENDING_CONNECT = 0x01,
        PENDING_RECEIVE = 0x02,
        PENDING_RECEIVE_ERROR = 0x04,
        PENDING_CLOSE = 0x08,
        PENDING_WAIT = 0x10,
        PENDING_ENCRYPTED = 0x20,
    };
    enum ETls
    {
        TLS_NONE,       // clear text
        TLS_HANDSHAKE,  // the handshake runs: nothing is sent or received
        TLS_ON,
        TLS_FAILED,     // the handshake failed: the connection is unusable
    };

    void CloseHandles();
    void OnSocketConnected();
    void OnSocketError(int nQtError);
    void OnSocketDisconnected();
    void PrepareTls(const CTlsOptions& options);
    void OnSslErrors(const QList<QSslError>& errors);
    void OnSocketEncrypted();
    void FailTls(int nProblem);
    void OnPeerGone(int nErrorCode);
    void OnConnectTimeout();
    void OnReceiveTimeout();
    // Restarts the receive timeout while connected and the peer is there.
    void RestartReceiveTimer();
    void Post(unsigned nPending);
    void Dispatch();

    CSocketEvents& m_events;
    std::unique_ptr<QObject> m_pContext;   // receiver of the queued dispatches
    QSslSocket* m_pSocket = nullptr;       // owned; deleted by Close
    QTimer* m_pConnectTimer = nullptr;     // children of m_pContext
    QTimer* m_pReceiveTimer = nullptr;
    QTimer* m_pWaitTimer = nullptr;
    int m_nConnectTimeoutMs = SOCKET_CONNECT_TIMEOUT_MS;
    int m_nReceiveTimeoutMs = SOCKET_RECEIVE_TIMEOUT_MS;
    std::string m_strHost;
    int m_hProbe = -1;                     // close-on-exec duplicate of the connected descriptor
    long m_lEvents = 0;
    unsigned m_nPending = 0;
    int m_nConnectError = 0;
    int m_nReceiveError = 0;
    bool m_bConnected = false;             // OnConnect(0) is due or delivered
    bool m_bPeerGone = false;              // reset, failed or closed by the peer
    bool m_bDispatchPosted = false;
    bool m_bInNotification = false;
    ETls m_eTls = TLS_NONE;
    std::string m_strPeerName;             // the host the certificate must name
    std::string m_strPinnedSha256;
    int m_nTlsProblem = TLS_PROBLEM_NONE;
    bool m_bHasReport = false;
    CCertificateReport m_report;
};
