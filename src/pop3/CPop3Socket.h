// One mailbox check over POP3 on an asynchronous socket: login, message count,
// one UIDL listing read line by line against the seen-message register, TOP
// for the newest new messages, QUIT. Reused for every check; reports to its
// owner through events.
#pragma once

#include "mail/CCheckOutcome.h"
#include "pop3/CNotifySocket.h"
#include "pop3/CReplyFramer.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class ISeenRegister;

// Session states (m_nState): what the next reply is taken as. 4, 7 and 8 are
// never assigned.
constexpr int ST_IDLE = 0;   // the greeting; also the state between checks
constexpr int ST_USER = 1;
constexpr int ST_PASS = 2;
constexpr int ST_STAT = 3;
constexpr int ST_TOP = 5;
constexpr int ST_DONE = 6;   // scan complete; set just before the session closes itself
constexpr int ST_UIDL = 9;   // the UIDL listing: its status line, then its lines
constexpr int ST_STLS = 10;  // the reply to STLS, then the TLS handshake it starts

// Connection kinds: the values of the "Seguridad" setting.
constexpr int SEC_NONE = 0;      // clear text
constexpr int SEC_STARTTLS = 1;  // clear text until STLS, TLS from then on
constexpr int SEC_TLS = 2;       // TLS from the first byte

// Ports used when the server text names none.
constexpr unsigned POP3_PORT = 110;
constexpr unsigned POP3S_PORT = 995;

class CPop3Socket : public CNotifySocket
{
public:
    // Bytes taken by one Receive.
    static constexpr int RECEIVE_BLOCK = 19999;
    // The headers of at most this many new messages are fetched, the newest first.
    static constexpr std::size_t MAX_LISTED_NEW = 5;

    CPop3Socket();
    ~CPop3Socket() override;

    // The seen-message register the check marks; not owned.
    void SetRegister(ISeenRegister* pRegister) { m_pRegister = pRegister; }
    void SetCredentials(const std::string& strUser, const std::string& strPass);
    // The connection kind of the next check (SEC_ values) and what its TLS
    // trusts. Clear text until set.
    void SetSecurity(int nSecurity, const CTlsOptions& options);
    int GetSecurity() const { return m_nSecurity; }

    // Connects the created socket to strServer as the connection kind asks:
    // TLS from the first byte on port 995, or clear text on port 110, unless
    // the server text names its own port. The result is Connect's.
    bool ConnectToServer(const std::string& strServer);

    // How long a check waits for another check of the same account to end
    // before it gives up (ms).
    void SetLockWait(int nMs) { m_nLockWaitMs = nMs; }

    // Ends the connection without a goodbye: state ST_IDLE, the socket closed,
    // no QUIT, no event, the register and the status text untouched.
    void Abort();

    // The session's own end: sends QUIT, closes the socket, tells the owner
    // EV_CLOSE with the reason in the status text, then sets the status text
    // to "There is no connection with the server.". A check that ends here
    // before its listing completed leaves the register as it was.
    void Close() override;

    std::string GetStatusText() const { return m_strStatus; }
    // The bytes received and not yet part of a whole reply.
    std::size_t GetBufferedBytes() const { return m_framer.Buffered(); }
    // True while the owner handles the close of a check that reached its
    // answer (the mailbox scanned, or found empty); false for a check that
    // failed on its way (a negative reply, a receive error, the server gone).
    bool IsCheckComplete() const { return m_bComplete; }
    int GetMessageCount() const { return m_nMessages; }
    int GetNewCount() const { return m_nNewCount; }
    // True when the last check ended because the server's certificate failed
    // verification (or differed from the accepted one); report then holds it.
    bool GetCertificateProblem(CCertificateReport& report) const;
    // A TLS problem (ETlsProblem) in the user's words, completing "Error: ";
    // strNames are the certificate's names, for TLS_PROBLEM_OTHER_NAME.
    static std::string TlsProblemText(int nProblem, const std::string& strNames);
    // The decoded sender and subject of the newest new message.
    std::string GetSender() const { return m_strSender; }
    std::string GetSubject() const { return m_strSubject; }
    // The newest new messages (at most MAX_LISTED_NEW, the highest numbers
    // first) with their headers, as the last check fetched them.
    const std::vector<CNewMessage>& GetNewMessages() const { return m_vecNewMessages; }

protected:
    // A connection that cannot be made ends the check with a status that says
    // why; a made one is told to the owner as EV_CONNECT.
    void OnConnect(int nErrorCode) override;
    // Takes one block of received bytes and judges every whole reply (and
    // every line of the listing) in it. A server that has sent nothing for
    // the receive timeout ends the check.
    void OnReceive(int nErrorCode) override;
    // The server ended the connection: the check's marks are dropped and the
    // register is free for others; after STLS it means the server does not
    // offer it.
    void OnClose(int nErrorCode) override;
    // Another look at the register's lock while the check waits for it.
    void OnWaitTimer() override;
    // The end of the TLS handshake: the check goes on with USER, or ends
    // with what was wrong.
    void OnEncrypted(int nErrorCode) override;
    // Judges the reply in m_strReceived and advances the check.
    void HandleResponse();

private:
    // What Abort and Close share: the check's uncommitted marks dropped, its
    // register let go, QUIT sent when bQuit and still connected, the session
    // idle and the socket closed.
    void EndConnection(bool bQuit);
    void HandleLogin();
    void HandleStat();
    void HandleUidl();
    // One line "N id" of the listing in m_strReceived.
    void HandleListLine();
    void HandleListEnd();
    void HandleTop();
    // Ends the check with "Error receiving data!" and the register untouched.
    void FailReceive();
    void HandleStls();
    // Asks for the headers of every new message to be listed, newest first.
    void SendTops();
    void SendCommand(const std::string& strCommand);
    // Commits the check's register; when that fails, ends the check with the
    // store's reason and false.
    bool CommitRegister();
    // Tells the owner nCode. False when the owner ended or restarted the check
    // meanwhile (from a modal loop inside its handler): the caller then stops.
    bool Notify(int nCode);

    std::string m_strReceived;   // the reply being judged
    std::string m_strStatus;
    std::int32_t m_nState = ST_IDLE;
    bool m_bComplete = false;    // this check reached its answer
    std::string m_strUser;
    std::string m_strPass;
    std::int32_t m_nMessages = 0;
    std::int32_t m_nCurrent = 0;   // number on the last line of the listing
    bool m_bListing = false;       // the listing's status line was positive
    std::int32_t m_nListed = 0;    // lines of the listing so far
    std::string m_strTopText;
    std::int32_t m_nNewCount = 0;
    std::int32_t m_nLastNew = 0;
    std::string m_strSender;
    std::string m_strSubject;
    ISeenRegister* m_pRegister = nullptr;
    // Numbers of the last MAX_LISTED_NEW messages the scan found new, in order.
    std::vector<std::int32_t> m_vecNewNumbers;
    std::vector<CNewMessage> m_vecNewMessages;

    int m_nSecurity = SEC_NONE;
    CTlsOptions m_tlsOptions;
    bool m_bCertificateProblem = false;
    // The register's lock: waited for after the STAT reply while another
    // check of the account holds it, since m_tLockWaitStart.
    bool m_bLockWait = false;
    std::chrono::steady_clock::time_point m_tLockWaitStart{};
    int m_nLockWaitMs = 5000;

    CReplyFramer m_framer;       // bytes received and not yet judged
    std::uint32_t m_nSession = 0;  // changes whenever the connection is ended
};
