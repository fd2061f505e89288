// One check of one mailbox over one protocol: connect, the protocol's
// commands, one outcome. POP3 and IMAP sessions implement it; the check core
// (CMailChecker) drives it and never sees the protocol.
#pragma once

#include "mail/CCheckOutcome.h"
#include "net/TlsTypes.h"

#include <QObject>

#include <cstddef>
#include <string>

class ISeenRegister;

// Connection kinds: the values of the "Seguridad" setting.
enum class ESecurity
{
    None = 0,      // clear text
    StartTls = 1,  // clear text until the protocol's STARTTLS, TLS from then on
    Tls = 2,       // TLS from the first byte
};

// The steps of a check that a session writes to the trace as "event N",
// with these numbers (scripts read them): the connection made, a positive
// reply of the login, the message count read and judged, and at the end
// the result (when the check found messages) and the close.
enum class ESessionEvent
{
    Close = 1,
    Connect = 2,
    Receive = 3,
    Stat = 5,
    StatDone = 6,
    Result = 7,
};

// Everything one check needs to know, as a value.
struct CSessionRequest
{
    std::string strServer;    // "host" or "host:port", as the user typed it
    std::string strAccount;
    std::string strPassword;
    ESecurity eSecurity = ESecurity::None;
    CTlsOptions tls;
    // The headers of at most this many new messages are fetched, newest first.
    std::size_t nMaxListed = 5;
    // How long the check waits for another check of the same account to let
    // the register go (ms).
    int nLockWaitMs = 5000;
    // The socket's limits (ms): the connection, and the silence of the server.
    int nConnectTimeoutMs = 30000;
    int nReceiveTimeoutMs = 60000;
};

class CMailSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~CMailSession() override = default;

    // Starts one check; the register (not owned) is marked through it and
    // committed before Finished. A session runs one check at a time: Start
    // while one runs aborts that one first (its Finished is not emitted).
    virtual void Start(const CSessionRequest& request, ISeenRegister* pRegister) = 0;
    // Ends the running check at once without a result: no Finished, the
    // register untouched and let go.
    virtual void Abort() = 0;
    virtual bool IsRunning() const = 0;

signals:
    // The check's one outcome, always from the event loop (a queued call),
    // never from inside Start, Abort or the caller's own slot. The session
    // is idle (its connection closed) when it comes, so a slot may start the
    // next check at once.
    void Finished(const CCheckOutcome& outcome);
};
