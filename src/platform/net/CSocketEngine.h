// The network side of a CAsyncSocket, in the network module (on Qt Network):
// CAsyncSocket forwards its calls to it, and it calls back through
// CSocketEvents. Only plain C++ types cross between the program and the module.
#pragma once

#include "platform/net/CAsyncSocket.h"

#include <string>

// One stream socket's network side. Its calls are CAsyncSocket's, on a
// socket whose arguments CAsyncSocket has checked; each call that can fail
// returns 0 or the error code that GetLastError() then gives.
class CSocketEngine
{
public:
    virtual ~CSocketEngine() = default;

    // A new socket that notifies the events of lEvent; any earlier one is closed.
    virtual void Open(long lEvent) = 0;
    virtual bool IsOpen() const = 0;
    // Starts connecting to strServer, which CAsyncSocket::ParseServer read as
    // strHost and nPort or, when nInvalid != 0, as no host and port for that
    // reason: the attempt then fails with it, told by OnConnect too. bTls:
    // TLS from the first byte, trusting what options add.
    virtual int Connect(const std::string& strServer, const std::string& strHost, unsigned nPort, int nInvalid,
                        bool bTls, const CTlsOptions& options) = 0;
    virtual const std::string& GetHostName() const = 0;
    virtual void SetTimeouts(int nConnectMs, int nReceiveMs) = 0;
    virtual void StartWaitTimer(int nMs) = 0;
    virtual int StartTls(const CTlsOptions& options) = 0;
    // The count sent or received, or SOCKET_ERROR with the reason in nError.
    virtual int Send(const void* pBuf, int nBufLen, int& nError) = 0;
    virtual int Receive(void* pBuf, int nBufLen, int nFlags, int& nError) = 0;
    virtual void Close() = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsEncrypted() const = 0;
    virtual int GetTlsProblem() const = 0;
    virtual bool GetCertificateReport(CCertificateReport& report) const = 0;
};
