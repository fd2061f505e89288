// One mailbox check over POP3 on an asynchronous socket: login, message count,
// one UIDL per message against the seen-message register, TOP for a single new
// message, QUIT. Reused for every check; reports to its owner through events.
#pragma once

#include "pop3/CNotifySocket.h"
#include "pop3/CReplyFramer.h"

#include <chrono>
#include <cstdint>
#include <string>

class CSettings;

// Session states (m_nState): what the next reply is taken as. 4, 7 and 8 are
// never assigned.
constexpr int ST_IDLE = 0;   // the greeting; also the state between checks
constexpr int ST_USER = 1;
constexpr int ST_PASS = 2;
constexpr int ST_STAT = 3;
constexpr int ST_TOP = 5;
constexpr int ST_DONE = 6;   // scan complete; set just before the session closes itself
constexpr int ST_UIDL = 9;

class CPop3Socket : public CNotifySocket
{
public:
    // Bytes taken by one Receive.
    static constexpr int RECEIVE_BLOCK = 19999;

    CPop3Socket();
    ~CPop3Socket() override;

    // The settings whose seen-message register the check marks; not owned.
    void SetSettings(CSettings* pSettings) { m_pSettings = pSettings; }
    void SetCredentials(const std::string& strUser, const std::string& strPass);
    // How long a check waits for another check of the same account to end
    // before it gives up (ms).
    void SetLockWait(int nMs) { m_nLockWaitMs = nMs; }

    // Ends the connection without a goodbye: state ST_IDLE, the socket closed,
    // no QUIT, no event, the register and the status text untouched.
    void Abort();

    // The session's own end: purges the register when the scan completed
    // (ST_DONE), sends QUIT, closes the socket, tells the owner EV_CLOSE with the
    // reason in the status text, then sets the status text to
    // "There is no connection with the server.".
    void Close() override;

    std::string GetStatusText() const { return m_strStatus; }
    // True while the owner handles the close of a check that reached its
    // answer (the mailbox scanned, or found empty); false for a check that
    // failed on its way (a negative reply, a receive error, the server gone).
    bool IsCheckComplete() const { return m_bComplete; }
    int GetMessageCount() const { return m_nMessages; }
    int GetNewCount() const { return m_nNewCount; }
    std::string GetSender() const { return m_strSender; }
    std::string GetSubject() const { return m_strSubject; }

protected:
    // A connection that cannot be made ends the check with a status that says
    // why; a made one is told to the owner as EV_CONNECT.
    void OnConnect(int nErrorCode) override;
    // Takes one block of received bytes and judges every whole reply in it.
    // A server that has sent nothing for the receive timeout ends the check.
    void OnReceive(int nErrorCode) override;
    // The server ended the connection: the register is free for others.
    void OnClose(int nErrorCode) override;
    // Another look at the register's lock while the check waits for it.
    void OnWaitTimer() override;
    // Judges the reply in m_strReceived and advances the check.
    void HandleResponse();

private:
    void HandleLogin();
    void HandleStat();
    void HandleUidl();
    void HandleTop();
    void SendCommand(const std::string& strCommand);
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
    std::int32_t m_nCurrent = 0;
    std::string m_strTopText;
    std::int32_t m_nNewCount = 0;
    std::int32_t m_nLastNew = 0;
    std::string m_strSender;
    std::string m_strSubject;
    CSettings* m_pSettings = nullptr;

    // The register's lock: waited for after the STAT reply while another
    // check of the account holds it, since m_tLockWaitStart.
    bool m_bLockWait = false;
    std::chrono::steady_clock::time_point m_tLockWaitStart{};
    int m_nLockWaitMs = 5000;

    CReplyFramer m_framer;       // bytes received and not yet judged
    std::uint32_t m_nSession = 0;  // changes whenever the connection is ended
};
