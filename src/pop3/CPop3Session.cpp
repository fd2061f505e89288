#include "pop3/CPop3Session.h"

#include "mail/ISeenRegister.h"
#include "net/CSocket.h"
#include "core/CTrace.h"
#include "headers/HeaderDecode.h"

#include <QTimer>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>

namespace
{
// A status line is at most 512 octets with "-ERR " and its CR LF (RFC 1939).
constexpr std::size_t MAX_SERVER_WORDS = 512 - 5 - 2;

// What the server said in a negative reply: the words after its status
// token up to the line end, without the surrounding blanks, and no longer
// than a status line may be (cut between characters); control characters
// become blanks so that none reaches the screen.
std::string ServerWords(const std::string& strReply)
{
    std::size_t nStart = strReply.find_first_not_of(" \t");
    nStart = nStart == std::string::npos ? strReply.size() : strReply.find_first_of(" \t\r\n", nStart);
    if (nStart == std::string::npos)
        nStart = strReply.size();
    const std::size_t nEnd = std::min(strReply.find_first_of("\r\n", nStart), strReply.size());
    std::string strWords = strReply.substr(nStart, nEnd - nStart);
    for (char& ch : strWords)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = ' ';
    const std::size_t nFirst = strWords.find_first_not_of(' ');
    if (nFirst == std::string::npos)
        return {};
    strWords = strWords.substr(nFirst, strWords.find_last_not_of(' ') - nFirst + 1);
    if (strWords.size() > MAX_SERVER_WORDS)
    {
        std::size_t nCut = MAX_SERVER_WORDS;
        while (nCut > 0 && (static_cast<unsigned char>(strWords[nCut]) & 0xC0) == 0x80)
            --nCut;
        strWords.erase(nCut);
    }
    return strWords;
}

// An argument ends at its first CR, LF or zero byte: those would end the
// command early and let the rest of the text be read as another command.
std::string CommandArgument(const std::string& strText)
{
    return strText.substr(0, strText.find_first_of(std::string("\r\n\0", 3)));
}

// The raw value of the first field strName of the message header in a TOP
// reply (the header starts after the reply's status line), or empty text when
// it has no such field.
std::string RawHeaderValue(const std::string& strReply, const char* pszName)
{
    const std::size_t nHeader = std::min(strReply.find('\n'), strReply.size());
    std::optional<std::string> strValue =
        HeaderField(std::string_view(strReply).substr(nHeader + (nHeader < strReply.size() ? 1 : 0)), pszName);
    return strValue ? std::move(*strValue) : std::string();
}

// RFC 2595: only "+OK" lets the session go on to TLS.
bool IsPositive(const std::string& strReply)
{
    return strReply.compare(0, 3, "+OK") == 0;
}
}  // namespace

CPop3Session::CPop3Session(QObject* pParent, std::unique_ptr<CSocket> pSocket)
    : CMailSession(pParent),
      m_pSocket(pSocket ? std::move(pSocket) : std::make_unique<CSocket>())
{
    connect(m_pSocket.get(), &CSocket::Connected, this, &CPop3Session::OnConnected);
    connect(m_pSocket.get(), &CSocket::Encrypted, this, &CPop3Session::OnEncrypted);
    connect(m_pSocket.get(), &CSocket::Readable, this, &CPop3Session::OnReadable);
    connect(m_pSocket.get(), &CSocket::Closed, this, &CPop3Session::OnClosed);
    connect(m_pSocket.get(), &CSocket::Failed, this, &CPop3Session::OnFailed);
    m_pLockTimer = new QTimer(this);
    m_pLockTimer->setSingleShot(true);
    connect(m_pLockTimer, &QTimer::timeout, this, [this] {
        if (m_eState == EState::LockWait)
            HandleStat();
    });
    m_pQuitTimer = new QTimer(this);
    m_pQuitTimer->setSingleShot(true);
    connect(m_pQuitTimer, &QTimer::timeout, this, &CPop3Session::OnQuitWaitOver);
}

CPop3Session::~CPop3Session()
{
    Abort();
}

void CPop3Session::Start(const CSessionRequest& request, ISeenRegister* pRegister)
{
    Abort();
    m_request = request;
    m_pRegister = pRegister;
    m_bRegisterHeld = false;
    m_queue.clear();
    m_bListing = false;
    m_bLockWaiting = false;
    m_framer.Reset();
    const std::int32_t nLastCount = m_outcome.nMessages;
    m_outcome = CCheckOutcome();
    // A STAT reply without a count leaves the last one.
    m_outcome.nMessages = nLastCount;
    m_nCurrent = 0;
    m_nListed = 0;
    m_vecNewest.clear();
    m_tStart = std::chrono::steady_clock::now();
    m_eState = EState::Connecting;
    ++m_nSerial;
    m_pSocket->SetTimeouts(request.nConnectTimeoutMs, request.nReceiveTimeoutMs);
    const bool bTls = request.eSecurity == ESecurity::Tls;
    m_pSocket->Connect(request.strServer, bTls ? POP3S_PORT : POP3_PORT, bTls, request.tls);
}

void CPop3Session::Abort()
{
    // An outcome on its way is not told either.
    ++m_nSerial;
    if (m_eState == EState::Idle)
        return;
    EndConnection();
}

void CPop3Session::EndConnection()
{
    // What has not been committed is dropped (a completed check has
    // committed already), and the register is let go.
    if (m_pRegister != nullptr)
    {
        m_pRegister->Discard();
        if (m_bRegisterHeld)
            m_pRegister->Unlock();
    }
    m_bRegisterHeld = false;
    m_pLockTimer->stop();
    m_pQuitTimer->stop();
    m_queue.clear();
    m_framer.Reset();
    m_pSocket->Close();
    m_eState = EState::Idle;
}

void CPop3Session::Trace(ESessionEvent eEvent) const
{
    CTrace::Write("event", std::to_string(static_cast<int>(eEvent)));
}

void CPop3Session::OnConnected()
{
    if (m_eState != EState::Connecting)
        return;
    m_outcome.bConnected = true;
    m_outcome.nConnectMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_tStart).count();
    Trace(ESessionEvent::Connect);
    m_eState = EState::Greeting;
}

void CPop3Session::OnEncrypted()
{
    if (m_eState != EState::Upgrading)
        return;
    // RFC 2595: the session goes on as after the greeting, now encrypted.
    m_eState = EState::Commands;
    Send(ECommand::User, "user " + CommandArgument(m_request.strAccount));
}

void CPop3Session::OnReadable()
{
    if (m_eState == EState::Idle || m_eState == EState::Connecting)
        return;
    m_strBlock.clear();
    m_pSocket->Read(m_strBlock, RECEIVE_BLOCK);
    m_framer.Append(m_strBlock);

    // Whole replies one by one, in order, as long as this check lasts.
    const std::uint32_t nSerial = m_nSerial;
    while (nSerial == m_nSerial && m_eState != EState::LockWait && m_eState != EState::Upgrading)
    {
        if (m_bListing)
        {
            // The listing is read as it arrives, one line at a time.
            const int nResult = m_framer.NextBodyLine(m_strReceived);
            if (nResult == CReplyFramer::REPLY_INCOMPLETE)
                break;
            if (nResult == CReplyFramer::REPLY_TOO_LONG)
                End(ECheckStatus::ReceiveError, true);
            else if (nResult == CReplyFramer::REPLY_BODY_END)
                HandleListEnd();
            else
                HandleListLine();
            continue;
        }
        const bool bMultiLine = !m_queue.empty() && m_queue.front().eCommand == ECommand::Top;
        const int nResult = m_framer.Next(bMultiLine, m_strReceived);
        if (nResult == CReplyFramer::REPLY_INCOMPLETE)
            break;
        if (nResult == CReplyFramer::REPLY_TOO_LONG)
        {
            End(ECheckStatus::ReceiveError, true);
            break;
        }
        HandleReply();
    }
}

void CPop3Session::OnClosed()
{
    if (m_eState == EState::Quitting)
    {
        Deliver();
        return;
    }
    // After STLS the server's close means it does not offer it.
    const bool bStls = !m_queue.empty() && m_queue.front().eCommand == ECommand::Stls;
    End(bStls ? ECheckStatus::NoStarttls : ECheckStatus::Closed, false);
}

void CPop3Session::OnFailed(ESocketError eError)
{
    if (m_eState == EState::Idle)
        return;
    if (m_eState == EState::Quitting)
    {
        Deliver();
        return;
    }
    if (eError == ESocketError::Tls)
    {
        m_outcome.eTlsProblem = m_pSocket->TlsProblem();
        m_outcome.bCertificateProblem = m_pSocket->CertificateReport(m_outcome.certificate);
        End(ECheckStatus::Tls, false, m_outcome.certificate.strNames);
        return;
    }
    if (!m_outcome.bConnected)
    {
        switch (eError)
        {
        case ESocketError::HostNotFound: End(ECheckStatus::NameNotFound, false, m_pSocket->HostName()); return;
        case ESocketError::InvalidPort: End(ECheckStatus::InvalidPort, false); return;
        case ESocketError::Refused: End(ECheckStatus::Refused, false); return;
        case ESocketError::TimedOut: End(ECheckStatus::NoAnswer, false); return;
        default: End(ECheckStatus::Unreachable, false); return;
        }
    }
    // A server that stopped answering is told goodbye; a connection that
    // failed is not there to take it.
    if (eError == ESocketError::TimedOut)
        End(ECheckStatus::NoAnswer, true);
    else
        End(ECheckStatus::ReceiveError, false);
}

void CPop3Session::OnQuitWaitOver()
{
    if (m_eState == EState::Quitting)
        Deliver();
}

void CPop3Session::HandleReply()
{
    if (m_eState == EState::Greeting)
    {
        HandleGreeting();
        return;
    }
    if (m_eState == EState::Quitting)
    {
        // QUIT's reply, whatever it says: the server has ended the session.
        Deliver();
        return;
    }
    if (m_queue.empty())
        return;  // nothing was asked: a reply of nobody's
    const CSent sent = m_queue.front();
    m_queue.pop_front();
    if (sent.eCommand == ECommand::Stls)
    {
        if (!IsPositive(m_strReceived))
            End(ECheckStatus::NoStarttls, true);
        else
            HandleStls();
        return;
    }
    if (CReplyFramer::IsNegative(m_strReceived))
    {
        m_outcome.strServerWords = ServerWords(m_strReceived);
        End(ECheckStatus::ServerError, true);
        return;
    }
    switch (sent.eCommand)
    {
    case ECommand::User:
        Trace(ESessionEvent::Receive);
        Send(ECommand::Pass, "pass " + CommandArgument(m_request.strPassword));
        break;
    case ECommand::Pass:
        Trace(ESessionEvent::Receive);
        Send(ECommand::Stat, "stat");
        break;
    case ECommand::Stat:
        m_strStatReply = m_strReceived;
        HandleStat();
        break;
    case ECommand::Uidl:
        // The positive status line of the listing; its lines follow.
        m_bListing = true;
        break;
    case ECommand::Top:
        HandleTop(sent.nNumber);
        break;
    default:
        break;
    }
}

void CPop3Session::HandleGreeting()
{
    if (CReplyFramer::IsNegative(m_strReceived))
    {
        m_outcome.strServerWords = ServerWords(m_strReceived);
        End(ECheckStatus::ServerError, true);
        return;
    }
    Trace(ESessionEvent::Receive);
    m_eState = EState::Commands;
    if (m_request.eSecurity == ESecurity::StartTls && !m_pSocket->IsEncrypted())
        Send(ECommand::Stls, "stls");
    else
        Send(ECommand::User, "user " + CommandArgument(m_request.strAccount));
}

void CPop3Session::HandleStls()
{
    // Bytes after the +OK came in clear: a man in the middle may have put
    // them there to pass for the encrypted session's replies.
    if (m_framer.Buffered() > 0 || !m_pSocket->StartTls(m_request.tls))
    {
        m_framer.Reset();
        End(ECheckStatus::Injected, true);
        return;
    }
    m_eState = EState::Upgrading;
}

void CPop3Session::HandleStat()
{
    // One check of an account at a time (another copy of the program may be
    // checking it): its register is held from here to the end of the check.
    if (m_pRegister != nullptr && !m_bRegisterHeld)
    {
        if (m_pRegister->Lock() == ISeenRegister::ELock::Busy)
        {
            const auto tNow = std::chrono::steady_clock::now();
            if (!m_bLockWaiting)
            {
                CTrace::Write("register", "held by another check");
                m_bLockWaiting = true;
                m_tLockWaitStart = tNow;
            }
            if (tNow - m_tLockWaitStart >= std::chrono::milliseconds(m_request.nLockWaitMs))
            {
                // Nothing of the register has been touched.
                End(ECheckStatus::CheckRunning, true);
                return;
            }
            m_eState = EState::LockWait;
            m_pLockTimer->start(LOCK_RETRY_MS);
            return;
        }
        m_bRegisterHeld = true;
    }
    if (m_eState == EState::LockWait)
    {
        // Replies that came meanwhile wait in the framer.
        m_eState = EState::Commands;
        QMetaObject::invokeMethod(this, &CPop3Session::OnReadable, Qt::QueuedConnection);
    }
    if (m_pRegister != nullptr)
        m_pRegister->Reset();

    std::istringstream reply(m_strStatReply);
    std::string strStatus;
    std::int32_t nCount = 0;
    reply >> strStatus;
    if (reply >> nCount)
        m_outcome.nMessages = nCount;
    Trace(ESessionEvent::Stat);
    Trace(ESessionEvent::StatDone);
    if (m_outcome.nMessages < 1)
    {
        // Nothing to list: the marks are reset and stay so.
        if (CommitRegister())
            Succeed();
        return;
    }
    m_nCurrent = 0;
    m_nListed = 0;
    Send(ECommand::Uidl, "uidl");
}

void CPop3Session::HandleListLine()
{
    // "N id": N in 1..count and above the number before it, the id the next
    // token. Anything else is not a listing this check can trust.
    const std::string& strLine = m_strReceived;
    const std::int32_t nMessages = m_outcome.nMessages;
    std::size_t nAt = 0;
    std::int64_t nNumber = 0;
    while (nAt < strLine.size() && strLine[nAt] >= '0' && strLine[nAt] <= '9' && nNumber <= nMessages)
        nNumber = nNumber * 10 + (strLine[nAt++] - '0');
    const std::size_t nDigitsEnd = nAt;
    while (nAt < strLine.size() && (strLine[nAt] == ' ' || strLine[nAt] == '\t'))
        ++nAt;
    std::size_t nIdEnd = nAt;
    while (nIdEnd < strLine.size() && strLine[nIdEnd] != ' ' && strLine[nIdEnd] != '\t')
        ++nIdEnd;
    if (nDigitsEnd == 0 || nDigitsEnd == nAt || nIdEnd == nAt || nNumber <= m_nCurrent || nNumber > nMessages)
    {
        End(ECheckStatus::ReceiveError, true);
        return;
    }
    m_nCurrent = static_cast<std::int32_t>(nNumber);
    ++m_nListed;
    if (m_pRegister == nullptr)
        return;
    std::string strUid = strLine.substr(nAt, nIdEnd - nAt);
    if (!m_pRegister->MarkSeen(strUid))
        return;
    ++m_outcome.nNew;
    // The scan goes up, so the last ones kept are the newest.
    if (m_request.nMaxListed == 0)
        return;
    if (m_vecNewest.size() == m_request.nMaxListed)
        m_vecNewest.erase(m_vecNewest.begin());
    m_vecNewest.emplace_back(m_nCurrent, std::move(strUid));
}

void CPop3Session::HandleListEnd()
{
    m_bListing = false;
    CTrace::Write("uidl", std::to_string(m_nListed) + " ids");
    // The scan is complete: its marks and the purge are committed before
    // anything is reported.
    if (m_pRegister != nullptr)
        m_pRegister->PurgeUnseen();
    if (!CommitRegister())
        return;
    if (m_vecNewest.empty())
    {
        Succeed();
        return;
    }
    SendTops();
}

bool CPop3Session::CommitRegister()
{
    std::string strReason;
    if (m_pRegister == nullptr || m_pRegister->Commit(strReason))
        return true;
    // Nothing of this check reached the register: it reports no new mail,
    // and the next check finds the register as this one found it.
    CTrace::Write("register", "not written: " + strReason);
    m_outcome.nNew = 0;
    m_vecNewest.clear();
    End(ECheckStatus::StoreFailed, true, strReason);
    return false;
}

void CPop3Session::SendTops()
{
    // All at once, newest first: the server answers them in order, so none
    // waits for the reply to the one before.
    for (auto it = m_vecNewest.rbegin(); it != m_vecNewest.rend(); ++it)
        Send(ECommand::Top, "top " + std::to_string(it->first) + " 0", it->first);
}

void CPop3Session::HandleTop(std::int32_t nNumber)
{
    // The reply is complete here, so a header without a sender or a subject
    // still lists the message.
    CNewMessage message;
    message.nNumber = nNumber;
    for (const auto& [nNew, strUid] : m_vecNewest)
        if (nNew == nNumber)
            message.strUid = strUid;
    const std::string strFrom = RawHeaderValue(m_strReceived, "From");
    message.strSender = DecodeHeaderText(strFrom);
    message.strSenderName = SenderDisplayName(strFrom);
    message.strSubject = DecodeHeaderText(RawHeaderValue(m_strReceived, "Subject"));
    m_outcome.vecNew.push_back(std::move(message));
    // Every listed header is in: the check has its answer.
    if (m_outcome.vecNew.size() >= m_vecNewest.size())
        Succeed();
}

void CPop3Session::Send(ECommand eCommand, const std::string& strLine, std::int32_t nNumber)
{
    // With a secure connection asked for, nothing of the account ever goes
    // out in clear; STLS itself and a goodbye may.
    if (m_request.eSecurity != ESecurity::None && !m_pSocket->IsEncrypted() && eCommand != ECommand::Stls
        && eCommand != ECommand::Quit)
    {
        CTrace::Write("send", "refused in clear: " + strLine.substr(0, strLine.find(' ')));
        return;
    }
    CTrace::Write("send", eCommand == ECommand::Pass ? std::string("pass ****") : strLine);
    m_queue.push_back({eCommand, nNumber});
    m_pSocket->Send(strLine + "\r\n");
}

void CPop3Session::Succeed()
{
    m_outcome.eStatus = ECheckStatus::Ok;
    m_bListing = false;
    m_queue.clear();
    m_eState = EState::Quitting;
    Send(ECommand::Quit, "quit");
    m_pQuitTimer->start(QUIT_REPLY_WAIT_MS);
}

void CPop3Session::End(ECheckStatus eStatus, bool bQuit, std::string strDetail)
{
    m_outcome.eStatus = eStatus;
    m_outcome.strDetail = std::move(strDetail);
    if (eStatus != ECheckStatus::Ok)
    {
        m_outcome.nNew = 0;
        m_outcome.vecNew.clear();
    }
    if (bQuit && m_pSocket->IsConnected())
        Send(ECommand::Quit, "quit");
    Deliver();
}

void CPop3Session::Deliver()
{
    m_outcome.bEncrypted = m_pSocket->IsEncrypted();
    EndConnection();
    const std::uint32_t nSerial = ++m_nSerial;
    QMetaObject::invokeMethod(
        this,
        [this, nSerial, outcome = m_outcome] {
            // A check started meanwhile has this one's outcome no more.
            if (nSerial != m_nSerial)
                return;
            if (outcome.HasResult())
                Trace(ESessionEvent::Result);
            Trace(ESessionEvent::Close);
            emit Finished(outcome);
        },
        Qt::QueuedConnection);
}
