// What one check of one account found, as a value: the session fills in what
// the server said, the check core adds the timings; the window, the tray, the
// notices and `velmora --check` all read the same value.
#pragma once

#include "net/TlsTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// One new message as a check lists it: its number in the session that found
// it and what its header says about who sent it and what it is about,
// decoded for display.
struct CNewMessage
{
    std::int32_t nNumber = 0;    // its number in the session that found it
    std::string strUid;          // its unique id on the server (UIDL, or UID)
    std::string strSender;       // the From field, decoded
    std::string strSenderName;   // the sender's display name, else its address
    std::string strSubject;      // the Subject field, decoded

    // "Sender — Subject" with the display name; one part alone when the other
    // is empty.
    std::string Line() const
    {
        if (strSenderName.empty() || strSubject.empty())
            return strSenderName + strSubject;
        return strSenderName + " \xE2\x80\x94 " + strSubject;
    }
};

// How a check ended. The application turns each into the user's words; the
// session passes the server's own words (strServerWords) and the other
// details (strDetail) without translating anything.
enum class ECheckStatus
{
    Ok,               // the mailbox was read; the counts hold
    ServerError,      // a negative reply: strServerWords are the server's words (may be empty)
    ReceiveError,     // a reply that cannot be read, a line too long, the connection reset
    Closed,           // the server closed the connection before the check reached its answer
    NoAnswer,         // connecting or a reply took longer than the time limit
    NameNotFound,     // strDetail: the host name
    Refused,
    InvalidPort,      // the server text's port part is not a port (no connection is tried)
    NoServer,         // the server text is empty (no connection is tried)
    InvalidInterval,  // the check interval is not a positive number of minutes (no connection is tried)
    Unreachable,
    NoStarttls,       // STARTTLS asked for and not offered (or refused)
    Injected,         // bytes before the TLS handshake was done
    Tls,              // the secure connection failed: eTlsProblem, certificate
    CheckRunning,     // another check of the same account holds its register
    StoreFailed,      // the register could not be written: strDetail is the store's reason
    Aborted,          // ended by the program (exit, a new check, a changed account)
};

struct CCheckOutcome
{
    ECheckStatus eStatus = ECheckStatus::Aborted;
    std::string strServerWords;  // ECheckStatus::ServerError: what the server said
    std::string strDetail;       // host name, store's reason, ...

    // The mailbox, when eStatus is Ok.
    std::int32_t nMessages = 0;
    std::int32_t nNew = 0;
    // The newest new messages, newest first, at most as many as a notice lists.
    std::vector<CNewMessage> vecNew;

    // Security facts of the connection.
    bool bConnected = false;  // the connection was made (a failure came after it)
    bool bEncrypted = false;
    ETlsProblem eTlsProblem = TLS_PROBLEM_NONE;  // ECheckStatus::Tls: why
    // The server's certificate failed verification (or differs from the
    // accepted one): the user may be asked to trust it.
    bool bCertificateProblem = false;
    CCertificateReport certificate;

    // Timings (ms on the steady clock): from the start of the session to the
    // connection (the session's), and from the start of the check (the
    // password's wait included) to the result (the check core's).
    std::int64_t nConnectMs = 0;
    std::int64_t nTotalMs = 0;

    bool IsOk() const { return eStatus == ECheckStatus::Ok; }
    // The check read the mailbox and found messages in it: the result that a
    // notice tells (an empty mailbox has none).
    bool HasResult() const { return IsOk() && nMessages > 0; }
};
