// One mailbox check over POP3: the greeting, STLS where asked, USER, PASS,
// STAT, one UIDL listing read line by line against the seen-message
// register, the TOPs of the newest new messages sent together, QUIT and its
// reply; then one outcome. Composed over the socket's signals.
#pragma once

#include "mail/CMailSession.h"
#include "net/CSocket.h"
#include "pop3/CReplyFramer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class QTimer;

// Ports used when the server text names none.
constexpr unsigned POP3_PORT = 110;
constexpr unsigned POP3S_PORT = 995;

class CPop3Session : public CMailSession
{
    Q_OBJECT

public:
    // Bytes taken from the socket at a time.
    static constexpr std::size_t RECEIVE_BLOCK = 19999;
    // How long the reply to QUIT is waited for before the connection is closed.
    static constexpr int QUIT_REPLY_WAIT_MS = 2000;
    // How often a check waiting for the register looks at its lock again.
    static constexpr int LOCK_RETRY_MS = 100;

    // On a socket of its own; pSocket (owned) stands in for it when given.
    explicit CPop3Session(QObject* pParent = nullptr, std::unique_ptr<CSocket> pSocket = {});
    ~CPop3Session() override;

    void Start(const CSessionRequest& request, ISeenRegister* pRegister) override;
    void Abort() override;
    bool IsRunning() const override { return m_eState != EState::Idle; }

    // The bytes received and not yet part of a whole reply.
    std::size_t GetBufferedBytes() const { return m_framer.Buffered(); }

private:
    enum class EState
    {
        Idle,
        Connecting,  // the connection (and with TLS from the first byte, its handshake)
        Greeting,    // the server's greeting is due
        Upgrading,   // STLS was accepted: the TLS handshake runs
        Commands,    // the replies to m_queue are due, in order
        LockWait,    // the STAT reply is read; the register is held by another check
        Quitting,    // the check reached its answer: QUIT's reply, or the end, is due
    };
    // The commands whose replies are due, in the order they were sent.
    enum class ECommand
    {
        Stls,
        User,
        Pass,
        Stat,
        Uidl,
        Top,
        Quit,
    };
    struct CSent
    {
        ECommand eCommand;
        std::int32_t nNumber = 0;  // Top: the message
    };

    void OnConnected();
    void OnEncrypted();
    void OnReadable();
    void OnClosed();
    void OnFailed(ESocketError eError);
    void OnQuitWaitOver();

    // Judges the whole reply in m_strReceived by the command it answers.
    void HandleReply();
    void HandleGreeting();
    void HandleStls();
    void HandleStat();
    // One line "N id" of the listing in m_strReceived.
    void HandleListLine();
    void HandleListEnd();
    void HandleTop(std::int32_t nNumber);
    void SendTops();
    void Send(ECommand eCommand, const std::string& strLine, std::int32_t nNumber = 0);
    // The register's marks committed; false when that failed (the check has ended then).
    bool CommitRegister();
    // The check reached its answer: QUIT once, then the outcome once its
    // reply (or the end of the connection, or QUIT_REPLY_WAIT_MS) came.
    void Succeed();
    // Ends the check with eStatus: its uncommitted marks dropped, QUIT sent
    // when bQuit and still connected, the connection closed, the outcome
    // told from the event loop.
    void End(ECheckStatus eStatus, bool bQuit, std::string strDetail = {});
    // Closes the connection, lets the register go and posts m_outcome.
    void Deliver();
    // Closes the connection and lets the register go, the uncommitted marks
    // dropped; the session is idle afterwards.
    void EndConnection();
    void Trace(ESessionEvent eEvent) const;

    std::unique_ptr<CSocket> m_pSocket;
    QTimer* m_pLockTimer = nullptr;  // children
    QTimer* m_pQuitTimer = nullptr;
    CSessionRequest m_request;
    ISeenRegister* m_pRegister = nullptr;
    bool m_bRegisterHeld = false;
    EState m_eState = EState::Idle;
    std::deque<CSent> m_queue;
    bool m_bListing = false;          // the listing's positive status line came: its lines follow
    std::uint32_t m_nSerial = 0;      // changes whenever a check ends or starts
    CReplyFramer m_framer;            // bytes received and not yet judged
    std::string m_strReceived;        // the reply being judged
    std::string m_strBlock;           // the bytes of one read
    std::string m_strStatReply;       // kept for the lock's next look
    std::chrono::steady_clock::time_point m_tStart{};
    std::chrono::steady_clock::time_point m_tLockWaitStart{};
    bool m_bLockWaiting = false;

    // What this check found.
    CCheckOutcome m_outcome;
    std::int32_t m_nCurrent = 0;      // number on the last line of the listing
    std::int32_t m_nListed = 0;       // lines of the listing so far
    // The last nMaxListed messages the scan found new, in order: number and id.
    std::vector<std::pair<std::int32_t, std::string>> m_vecNewest;
};
