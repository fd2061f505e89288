#include "pop3/CPop3Socket.h"

#include "platform/core/CTrace.h"
#include "platform/core/CTranslation.h"
#include "platform/core/RegTypes.h"
#include "pop3/HeaderDecode.h"
#include "mail/ISeenRegister.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sstream>
#include <string_view>

namespace
{
// The status texts, in English here and in the user's language once read.
constexpr const char* TEXT_CONTEXT = "CPop3Socket";
const char STATUS_NO_CONNECTION[] = QT_TRANSLATE_NOOP("CPop3Socket", "There is no connection with the server.");
const char STATUS_SESSION_CLOSED[] = QT_TRANSLATE_NOOP("CPop3Socket", "Session closed");
const char STATUS_NO_NEW[] = QT_TRANSLATE_NOOP("CPop3Socket", "No new messages.");
const char STATUS_SERVER_ERROR[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error from the server: %1");
const char STATUS_SERVER_ERROR_BARE[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error from the server.");
const char STATUS_RECEIVE_ERROR[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error receiving data!");
const char STATUS_NO_STARTTLS[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error: the server does not offer STARTTLS");
const char STATUS_INJECTED[] =
    QT_TRANSLATE_NOOP("CPop3Socket", "Error: the server sent data before the secure connection began");
const char STATUS_TLS[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error: %1");

// What went wrong with a secure connection, completing "Error: ".
struct CTlsText
{
    int nProblem;
    const char* pszText;
};
const CTlsText TLS_TEXTS[] = {
    {TLS_PROBLEM_SELF_SIGNED,
     QT_TRANSLATE_NOOP("CPop3Socket", "the server's certificate is not trusted (self-signed certificate)")},
    {TLS_PROBLEM_UNKNOWN_ISSUER,
     QT_TRANSLATE_NOOP("CPop3Socket", "the server's certificate is not trusted (issued by an unknown authority)")},
    {TLS_PROBLEM_UNTRUSTED, QT_TRANSLATE_NOOP("CPop3Socket", "the server's certificate is not trusted")},
    {TLS_PROBLEM_OTHER_NAME, QT_TRANSLATE_NOOP("CPop3Socket", "the server's certificate was issued for another name (%1)")},
    {TLS_PROBLEM_EXPIRED, QT_TRANSLATE_NOOP("CPop3Socket", "the server's certificate has expired")},
    {TLS_PROBLEM_NOT_YET_VALID, QT_TRANSLATE_NOOP("CPop3Socket", "the server's certificate is not valid yet")},
    {TLS_PROBLEM_REVOKED, QT_TRANSLATE_NOOP("CPop3Socket", "the server's certificate has been revoked")},
    {TLS_PROBLEM_NOT_FOR_SERVERS, QT_TRANSLATE_NOOP("CPop3Socket", "the server's certificate is not meant for a server")},
    {TLS_PROBLEM_NO_CERTIFICATE, QT_TRANSLATE_NOOP("CPop3Socket", "the server sent no certificate")},
    {TLS_PROBLEM_CHANGED, QT_TRANSLATE_NOOP("CPop3Socket", "the server's certificate has changed")},
    {TLS_PROBLEM_CLOSED,
     QT_TRANSLATE_NOOP("CPop3Socket", "the secure connection could not be made (the server closed the connection)")},
    {TLS_PROBLEM_TIMED_OUT,
     QT_TRANSLATE_NOOP("CPop3Socket", "the secure connection could not be made (the server stopped answering)")},
    {TLS_PROBLEM_OLD_PROTOCOL,
     QT_TRANSLATE_NOOP("CPop3Socket",
                       "the secure connection could not be made (the server does not offer TLS 1.2 or later)")},
    {TLS_PROBLEM_NOT_TLS,
     QT_TRANSLATE_NOOP("CPop3Socket", "the secure connection could not be made (the server did not answer in TLS)")},
    {TLS_PROBLEM_NO_COMMON_CIPHER,
     QT_TRANSLATE_NOOP("CPop3Socket",
                       "the secure connection could not be made (the server offers no encryption Velmora accepts)")},
};
const char TLS_TEXT_OTHER[] = QT_TRANSLATE_NOOP("CPop3Socket", "the secure connection could not be made");
const char STATUS_NO_ANSWER[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error: no answer from the server.");
const char STATUS_NAME_NOT_FOUND[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error: the server name could not be found (%1).");
const char STATUS_REFUSED[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error: the connection was refused.");
const char STATUS_INVALID_PORT[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error: invalid port.");
const char STATUS_UNREACHABLE[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error: the server could not be reached.");
const char STATUS_NO_NETWORK[] =
    QT_TRANSLATE_NOOP("CPop3Socket", "Error: Velmora's network module could not be loaded.");
const char STATUS_CHECK_RUNNING[] = QT_TRANSLATE_NOOP("CPop3Socket", "Another check of this account is running.");
const char STATUS_STORE_FAILED[] = QT_TRANSLATE_NOOP("CPop3Socket", "Error: the settings store could not be written: %1");

// How often a check waiting for the register looks at its lock again.
constexpr int LOCK_RETRY_MS = 100;

std::string Status(const char* pszText)
{
    return CTranslation::Translate(TEXT_CONTEXT, pszText);
}

// Why a connection could not be made, as the user reads it.
std::string ConnectFailure(int nErrorCode, const std::string& strHost)
{
    switch (nErrorCode)
    {
    case SOCKET_ERROR_HOST_NOT_FOUND: return FormatText(Status(STATUS_NAME_NOT_FOUND), {strHost});
    case SOCKET_ERROR_INVALID_PORT: return Status(STATUS_INVALID_PORT);
    case ECONNREFUSED: return Status(STATUS_REFUSED);
    case ETIMEDOUT: return Status(STATUS_NO_ANSWER);
    case SOCKET_ERROR_NO_NETWORK: return Status(STATUS_NO_NETWORK);
    default: return Status(STATUS_UNREACHABLE);
    }
}

// A status line is at most 512 octets with "-ERR " and its CR LF (RFC 1939).
constexpr std::size_t MAX_SERVER_WORDS = 512 - 5 - 2;

// What the server said in a negative reply, for the user: the words after its
// status token up to the line end, without the surrounding blanks, and no
// longer than a status line may be (cut between characters); other control
// characters become blanks so that none reaches the screen.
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

const char FIELD_FROM[] = "From";
const char FIELD_SUBJECT[] = "Subject";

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
}  // namespace

CPop3Socket::CPop3Socket()
    : m_strStatus(Status(STATUS_NO_CONNECTION))
{
}

CPop3Socket::~CPop3Socket() = default;

void CPop3Socket::SetCredentials(const std::string& strUser, const std::string& strPass)
{
    m_strUser = strUser;
    m_strPass = strPass;
}

void CPop3Socket::SetSecurity(int nSecurity, const CTlsOptions& options)
{
    m_nSecurity = nSecurity;
    m_tlsOptions = options;
}

bool CPop3Socket::ConnectToServer(const std::string& strServer)
{
    m_bCertificateProblem = false;
    if (m_nSecurity == SEC_TLS)
        return ConnectTls(strServer, POP3S_PORT, m_tlsOptions);
    return Connect(strServer, POP3_PORT);
}

bool CPop3Socket::GetCertificateProblem(CCertificateReport& report) const
{
    return m_bCertificateProblem && GetCertificateReport(report);
}

void CPop3Socket::EndConnection(bool bQuit)
{
    // A completed listing has been committed already; anything else is not.
    if (m_pRegister != nullptr)
    {
        m_pRegister->Discard();
        m_pRegister->Unlock();
    }
    m_bListing = false;
    m_bLockWait = false;
    if (bQuit && IsConnected())
        SendCommand("quit\r\n");
    m_nState = ST_IDLE;
    ++m_nSession;
    m_framer.Reset();
    CAsyncSocket::Close();
}

void CPop3Socket::Abort()
{
    m_bComplete = false;
    EndConnection(false);
}

void CPop3Socket::Close()
{
    EndConnection(true);
    Notify(EV_CLOSE);
    m_strStatus = Status(STATUS_NO_CONNECTION);
    m_bComplete = false;
}

void CPop3Socket::OnConnect(int nErrorCode)
{
    if (nErrorCode == 0)
    {
        CNotifySocket::OnConnect(0);
        return;
    }
    m_strStatus = ConnectFailure(nErrorCode, GetHostName());
    Close();
}

void CPop3Socket::OnReceive(int nErrorCode)
{
    if (nErrorCode == ETIMEDOUT)
    {
        m_strStatus = Status(STATUS_NO_ANSWER);
        Close();
        return;
    }
    if (nErrorCode != 0)
    {
        if (m_pRegister != nullptr)
        {
            m_pRegister->Discard();
            m_pRegister->Unlock();
        }
        m_bLockWait = false;
        m_strStatus = Status(STATUS_RECEIVE_ERROR);
        Notify(EV_CLOSE);
        return;
    }

    char szBuffer[RECEIVE_BLOCK + 1];
    const int nReceived = Receive(szBuffer, RECEIVE_BLOCK, 0);
    if (nReceived == SOCKET_ERROR)
    {
        // A notification whose data has gone (or never came) is not a reply.
        CTrace::Write("socket", "receive failed: error " + std::to_string(GetLastError()));
        return;
    }
    m_framer.Append(std::string_view(szBuffer, static_cast<std::size_t>(std::max(nReceived, 0))));

    // Whole replies one by one, in order, as long as this connection lasts.
    const std::uint32_t nSession = m_nSession;
    while (nSession == m_nSession && !m_bLockWait)
    {
        if (m_bListing)
        {
            // The listing is read as it arrives, one line at a time.
            const int nResult = m_framer.NextBodyLine(m_strReceived);
            if (nResult == CReplyFramer::REPLY_INCOMPLETE)
                break;
            if (nResult == CReplyFramer::REPLY_TOO_LONG)
                FailReceive();
            else if (nResult == CReplyFramer::REPLY_BODY_END)
                HandleListEnd();
            else
                HandleListLine();
            continue;
        }
        const int nResult = m_framer.Next(m_nState == ST_TOP, m_strReceived);
        if (nResult == CReplyFramer::REPLY_INCOMPLETE)
            break;
        if (nResult == CReplyFramer::REPLY_TOO_LONG)
        {
            FailReceive();
            break;
        }
        HandleResponse();
    }
}

void CPop3Socket::FailReceive()
{
    m_strStatus = Status(STATUS_RECEIVE_ERROR);
    Close();
}

std::string CPop3Socket::TlsProblemText(int nProblem, const std::string& strNames)
{
    for (const CTlsText& text : TLS_TEXTS)
        if (text.nProblem == nProblem)
            return FormatText(Status(text.pszText), {strNames});
    return Status(TLS_TEXT_OTHER);
}

void CPop3Socket::OnClose(int nErrorCode)
{
    if (nErrorCode == 0 && m_nState == ST_STLS)
        m_strStatus = Status(STATUS_NO_STARTTLS);
    if (nErrorCode == 0 && m_pRegister != nullptr)
    {
        m_pRegister->Discard();
        m_pRegister->Unlock();
    }
    m_bLockWait = false;
    CNotifySocket::OnClose(nErrorCode);
}

void CPop3Socket::OnEncrypted(int nErrorCode)
{
    if (nErrorCode != 0)
    {
        CCertificateReport report;
        m_bCertificateProblem = GetCertificateReport(report);
        m_strStatus = FormatText(Status(STATUS_TLS), {TlsProblemText(GetTlsProblem(), report.strNames)});
        // Written before the owner hears of it (and may open a dialog).
        CTrace::Write("tls", "error " + m_strStatus);
        Close();
        return;
    }
    if (m_nState == ST_STLS)
    {
        // RFC 2595: the session goes on as after the greeting, now encrypted.
        SendCommand("user " + CommandArgument(m_strUser) + "\r\n");
        m_nState = ST_USER;
    }
}

void CPop3Socket::HandleStls()
{
    // Bytes after the +OK came in clear: a man in the middle may have put
    // them there to pass for the encrypted session's replies.
    if (m_framer.Buffered() > 0 || !StartTls(m_tlsOptions))
    {
        m_framer.Reset();
        m_strStatus = Status(STATUS_INJECTED);
        CTrace::Write("tls", "error " + m_strStatus);
        Close();
    }
}

void CPop3Socket::OnWaitTimer()
{
    if (m_bLockWait && m_nState == ST_STAT)
        HandleStat();
}

void CPop3Socket::HandleResponse()
{
    if (m_nState == ST_STLS)
    {
        if (CReplyFramer::IsNegative(m_strReceived))
        {
            m_strStatus = Status(STATUS_NO_STARTTLS);
            Close();
        }
        else
        {
            HandleStls();
        }
        return;
    }
    if (CReplyFramer::IsNegative(m_strReceived))
    {
        const std::string strWords = ServerWords(m_strReceived);
        m_strStatus = strWords.empty() ? Status(STATUS_SERVER_ERROR_BARE)
                                       : FormatText(Status(STATUS_SERVER_ERROR), {strWords});
        Close();
        return;
    }
    switch (m_nState)
    {
    case ST_IDLE:
    case ST_USER:
    case ST_PASS:
        HandleLogin();
        break;
    case ST_STAT:
        HandleStat();
        break;
    case ST_UIDL:
        HandleUidl();
        break;
    case ST_TOP:
        HandleTop();
        break;
    default:
        break;
    }
}

void CPop3Socket::HandleLogin()
{
    const int nState = m_nState;
    if (nState == ST_IDLE)
    {
        m_strSender.clear();
        m_strSubject.clear();
        m_nNewCount = 0;
        m_nLastNew = 0;
        m_vecNewNumbers.clear();
        m_vecNewMessages.clear();
    }
    if (!Notify(EV_RECEIVE))
        return;
    switch (nState)
    {
    case ST_IDLE:
        if (m_nSecurity == SEC_STARTTLS && !IsEncrypted())
        {
            SendCommand("stls\r\n");
            m_nState = ST_STLS;
            break;
        }
        SendCommand("user " + CommandArgument(m_strUser) + "\r\n");
        m_nState = ST_USER;
        break;
    case ST_USER:
        SendCommand("pass " + CommandArgument(m_strPass) + "\r\n");
        m_nState = ST_PASS;
        break;
    default:
        SendCommand("stat\r\n");
        m_nState = ST_STAT;
        break;
    }
}

void CPop3Socket::HandleStat()
{
    // One check of an account at a time (another copy of the program may be
    // checking it): its register is held from here to the end of the check.
    if (m_pRegister != nullptr && m_pRegister->Lock() == ISeenRegister::ELock::Busy)
    {
        const auto tNow = std::chrono::steady_clock::now();
        if (!m_bLockWait)
        {
            CTrace::Write("register", "held by another check");
            m_bLockWait = true;
            m_tLockWaitStart = tNow;
        }
        if (tNow - m_tLockWaitStart >= std::chrono::milliseconds(m_nLockWaitMs))
        {
            // Nothing of the register has been touched.
            m_bLockWait = false;
            m_strStatus = Status(STATUS_CHECK_RUNNING);
            Close();
            return;
        }
        StartWaitTimer(LOCK_RETRY_MS);
        return;
    }
    m_bLockWait = false;
    if (m_pRegister != nullptr)
        m_pRegister->Reset();

    std::istringstream reply(m_strReceived);
    std::string strStatus;
    std::int32_t nCount = 0;
    reply >> strStatus;
    if (reply >> nCount)
        m_nMessages = nCount;

    if (!Notify(EV_STAT) || !Notify(EV_STAT_DONE))
        return;
    if (m_nMessages < 1)
    {
        // Nothing to list: the marks are reset and stay so.
        if (!CommitRegister())
            return;
        m_strStatus = Status(STATUS_NO_NEW);
        m_bComplete = true;
        Close();
        return;
    }
    m_nState = ST_UIDL;
    m_strTopText.clear();
    m_nCurrent = 0;
    m_nListed = 0;
    SendCommand("uidl\r\n");
}

void CPop3Socket::HandleUidl()
{
    // The positive status line of the listing; its lines follow.
    m_bListing = true;
}

void CPop3Socket::HandleListLine()
{
    // "N id": N in 1..count and above the number before it, the id the next
    // token. Anything else is not a listing this check can trust.
    const std::string& strLine = m_strReceived;
    std::size_t nAt = 0;
    std::int64_t nNumber = 0;
    while (nAt < strLine.size() && strLine[nAt] >= '0' && strLine[nAt] <= '9' && nNumber <= m_nMessages)
        nNumber = nNumber * 10 + (strLine[nAt++] - '0');
    const std::size_t nDigitsEnd = nAt;
    while (nAt < strLine.size() && (strLine[nAt] == ' ' || strLine[nAt] == '\t'))
        ++nAt;
    std::size_t nIdEnd = nAt;
    while (nIdEnd < strLine.size() && strLine[nIdEnd] != ' ' && strLine[nIdEnd] != '\t')
        ++nIdEnd;
    if (nDigitsEnd == 0 || nDigitsEnd == nAt || nIdEnd == nAt || nNumber <= m_nCurrent || nNumber > m_nMessages)
    {
        FailReceive();
        return;
    }
    m_nCurrent = static_cast<std::int32_t>(nNumber);
    ++m_nListed;
    if (m_pRegister != nullptr && m_pRegister->MarkSeen(strLine.substr(nAt, nIdEnd - nAt)))
    {
        ++m_nNewCount;
        m_nLastNew = m_nCurrent;
        // The scan goes up, so the last ones kept are the newest.
        if (m_vecNewNumbers.size() == MAX_LISTED_NEW)
            m_vecNewNumbers.erase(m_vecNewNumbers.begin());
        m_vecNewNumbers.push_back(m_nCurrent);
    }
}

void CPop3Socket::HandleListEnd()
{
    m_bListing = false;
    CTrace::Write("uidl", std::to_string(m_nListed) + " ids");
    // The scan is complete: its marks and the purge are committed before
    // anything is reported.
    if (m_pRegister != nullptr)
        m_pRegister->PurgeUnseen();
    if (!CommitRegister())
        return;
    if (!m_vecNewNumbers.empty())
    {
        m_nState = ST_TOP;
        SendTops();
        return;
    }
    m_nState = ST_DONE;
    m_bComplete = true;
    if (!Notify(EV_RESULT))
        return;
    m_strStatus = Status(STATUS_SESSION_CLOSED);
    SendCommand("quit\r\n");
    Close();
}

bool CPop3Socket::CommitRegister()
{
    std::string strReason;
    if (m_pRegister == nullptr || m_pRegister->Commit(strReason))
        return true;
    // Nothing of this check reached the register: it reports no new mail,
    // and the next check finds the register as this one found it.
    CTrace::Write("register", "not written: " + strReason);
    m_nNewCount = 0;
    m_nLastNew = 0;
    m_vecNewNumbers.clear();
    m_strStatus = FormatText(Status(STATUS_STORE_FAILED), {strReason});
    Close();
    return false;
}

void CPop3Socket::SendTops()
{
    // All at once, newest first: the server answers them in order, so none
    // waits for the reply to the one before.
    m_strTopText.clear();
    for (auto it = m_vecNewNumbers.rbegin(); it != m_vecNewNumbers.rend(); ++it)
        SendCommand("top " + std::to_string(*it) + " 0\r\n");
}

void CPop3Socket::HandleTop()
{
    if (m_vecNewMessages.size() >= m_vecNewNumbers.size())
        return;
    // The reply is complete here, so a header without a sender or a subject
    // still lists the message.
    m_strTopText = m_strReceived;
    CNewMessage message;
    message.nNumber = m_vecNewNumbers[m_vecNewNumbers.size() - 1 - m_vecNewMessages.size()];
    const std::string strFrom = RawHeaderValue(m_strTopText, FIELD_FROM);
    message.strSender = DecodeHeaderText(strFrom);
    message.strSenderName = SenderDisplayName(strFrom);
    message.strSubject = DecodeHeaderText(RawHeaderValue(m_strTopText, FIELD_SUBJECT));
    m_vecNewMessages.push_back(std::move(message));
    if (m_vecNewMessages.size() < m_vecNewNumbers.size())
        return;  // the next reply is on its way

    // Every listed header is in: the result comes before the close, so that
    // a check that found new mail reports only its new mail.
    m_strSender = m_vecNewMessages.front().strSender;
    m_strSubject = m_vecNewMessages.front().strSubject;
    m_nState = ST_DONE;
    m_bComplete = true;
    if (!Notify(EV_RESULT))
        return;
    m_strStatus = Status(STATUS_SESSION_CLOSED);
    SendCommand("quit\r\n");
    Close();
}

void CPop3Socket::SendCommand(const std::string& strCommand)
{
    const std::string strLine = strCommand.substr(0, strCommand.size() - 2);
    // With a secure connection asked for, nothing of the account ever goes
    // out in clear; STLS itself and a goodbye may.
    if (m_nSecurity != SEC_NONE && !IsEncrypted() && strLine != "stls" && strLine != "quit")
    {
        CTrace::Write("send", "refused in clear: " + strLine.substr(0, strLine.find(' ')));
        return;
    }
    CTrace::Write("send", strLine.compare(0, 5, "pass ") == 0 ? std::string("pass ****") : strLine);
    Send(strCommand.data(), static_cast<int>(strCommand.size()), 0);
}

bool CPop3Socket::Notify(int nCode)
{
    const std::uint32_t nSession = m_nSession;
    if (m_pOwner != nullptr)
        m_pOwner->OnPop3Event(nCode);
    return nSession == m_nSession;
}
