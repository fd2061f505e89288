#include "app/CCheckCommand.h"

#include "platform/core/CRegistryStore.h"
#include "platform/core/CTranslation.h"
#include "platform/text/UiText.h"
#include "pop3/CPop3Socket.h"
#include "settings/CPasswordStore.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace
{
// The translation context of the command's texts.
constexpr const char* TEXT_CONTEXT = "CCheckCommand";

std::string Text(const char* pszText, int n = -1)
{
    return CTranslation::Translate(TEXT_CONTEXT, pszText, nullptr, n);
}

// A text of the core (the locale's 8-bit encoding) as UTF-8 for the terminal
// and for JSON; bytes that do not decode become U+FFFD.
std::string ToUtf8(const std::string& strText)
{
    return ToUiText(strText).toUtf8().toStdString();
}

std::string JsonString(const std::string& strText)
{
    std::string strOut = "\"";
    for (const char ch : ToUtf8(strText))
    {
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch)
        {
        case '"': strOut += "\\\""; break;
        case '\\': strOut += "\\\\"; break;
        case '\n': strOut += "\\n"; break;
        case '\r': strOut += "\\r"; break;
        case '\t': strOut += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F)
            {
                char szEscape[8];
                std::snprintf(szEscape, sizeof szEscape, "\\u%04x", byte);
                strOut += szEscape;
            }
            else
                strOut += ch;
        }
    }
    return strOut + "\"";
}

// A text without the blanks and line ends around it (the blank after a
// header's colon, the line end of a server's reply).
std::string Trimmed(const std::string& strText)
{
    const char szBlanks[] = " \t\r\n";
    const std::size_t nFirst = strText.find_first_not_of(szBlanks);
    if (nFirst == std::string::npos)
        return std::string();
    return strText.substr(nFirst, strText.find_last_not_of(szBlanks) - nFirst + 1);
}

// One line of the text output: line breaks inside a value would look like
// lines of their own.
std::string OneLine(std::string strText)
{
    for (char& ch : strText)
        if (ch == '\n' || ch == '\r' || ch == '\t')
            ch = ' ';
    return strText;
}
}

// The session of one check; it also reports the connection's failures, which
// the session leaves unreported.
class CCheckCommand::CSession : public CPop3Socket
{
public:
    explicit CSession(CCheckCommand& command) : m_command(command) {}

protected:
    void OnConnect(int nErrorCode) override
    {
        if (nErrorCode != 0)
            m_command.OnConnectFailed(nErrorCode);
        else
            CPop3Socket::OnConnect(nErrorCode);
    }
    void OnClose(int nErrorCode) override
    {
        if (nErrorCode != 0)
            m_command.OnConnectFailed(nErrorCode);
        else
            CPop3Socket::OnClose(nErrorCode);
    }

private:
    CCheckCommand& m_command;
};

CCheckCommand::CCheckCommand() = default;
CCheckCommand::~CCheckCommand() = default;

CCheckCommand::CResult CCheckCommand::Run(const CAccountSettings& account, ISeenRegister& seen, int nDeadlineMs)
{
    m_result = CResult();
    m_bResult = m_bStat = m_bDone = false;
    m_strCloseStatus.clear();
    m_strServer = account.strServer;

    if (!CSettingsStore::StoreError().empty())
        m_result.strError = CSettingsStore::StoreError();
    else if (account.strServer.empty())
        m_result.strError = Text(QT_TRANSLATE_NOOP("CCheckCommand", "no server is set: enter it in Velmora's form"));
    else if (account.strAccount.empty())
        m_result.strError =
            Text(QT_TRANSLATE_NOOP("CCheckCommand", "no account name is set: enter it in Velmora's form"));
    else if (!account.bRememberPassword)
        m_result.strError = Text(QT_TRANSLATE_NOOP(
            "CCheckCommand", "no password is remembered: tick \"Remember password\" in Velmora's form"));
    else if (account.strPassword.empty())
        m_result.strError = Text(QT_TRANSLATE_NOOP(
            "CCheckCommand",
            "the remembered password cannot be read: is the desktop's keyring running and unlocked?"));
    if (!m_result.strError.empty())
        return m_result;

    QEventLoop loop;
    m_pLoop = &loop;
    m_pSession = std::make_unique<CSession>(*this);
    m_pSession->SetOwner(this);
    m_pSession->SetRegister(&seen);
    m_pSession->SetCredentials(account.strAccount, account.strPassword);
    m_pSession->SetSecurity(account.nSecurity, {account.strCaFile, account.strPinnedSha256});
    if (!m_pSession->Create(0, SOCK_STREAM, FD_ALL_EVENTS, nullptr) ||
        !m_pSession->ConnectToServer(account.strServer))
    {
        OnConnectFailed(m_pSession->GetLastError());
    }
    else
    {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [this, nDeadlineMs]() {
            m_result.strError =
                ::FormatText(Text(QT_TRANSLATE_NOOP("CCheckCommand", "no answer from %1 within %2 seconds")),
                           {m_strServer, std::to_string(nDeadlineMs / 1000)});
            Finish();
        });
        deadline.start(nDeadlineMs);
        if (!m_bDone)
            loop.exec();
    }
    m_pSession->Abort();
    m_pLoop = nullptr;
    return m_result;
}

void CCheckCommand::OnPop3Event(int nCode)
{
    if (m_bDone)
        return;
    switch (nCode)
    {
    case EV_STAT_DONE:
        m_bStat = true;
        break;
    case EV_RESULT:
        m_bResult = true;
        m_result.nMessages = m_pSession->GetMessageCount();
        m_result.nNew = m_pSession->GetNewCount();
        // The headers the session read: those of the newest new messages.
        for (const CNewMessage& message : m_pSession->GetNewMessages())
            m_result.vecList.push_back({Trimmed(message.strSender), Trimmed(message.strSubject)});
        Finish();
        break;
    case EV_CLOSE:
        // The result of a check that read a header follows its close report
        // from within the same call: decide once that call has returned.
        m_strCloseStatus = m_pSession->GetStatusText();
        QTimer::singleShot(0, m_pLoop, [this]() { Finish(); });
        break;
    default:
        break;
    }
}

void CCheckCommand::OnConnectFailed(int nErrorCode)
{
    if (m_bDone)
        return;
    const std::string strReason =
        nErrorCode == SOCKET_ERROR_HOST_NOT_FOUND ? Text(QT_TRANSLATE_NOOP("CCheckCommand", "host not found"))
        : nErrorCode == SOCKET_ERROR_NO_NETWORK
            ? Text(QT_TRANSLATE_NOOP("CCheckCommand", "Velmora's network module could not be loaded"))
        : nErrorCode > 0 && nErrorCode < 0x10000  ? std::string(std::strerror(nErrorCode))
                                                  : Text(QT_TRANSLATE_NOOP("CCheckCommand", "connection failed"));
    m_result.strError =
        ::FormatText(Text(QT_TRANSLATE_NOOP("CCheckCommand", "cannot connect to %1: %2")), {m_strServer, strReason});
    Finish();
}

void CCheckCommand::Finish()
{
    if (m_bDone)
        return;
    m_bDone = true;
    if (m_bResult)
        m_result.bOk = true;
    else if (m_bStat && m_pSession->GetMessageCount() < 1 && m_result.strError.empty())
    {
        // An empty mailbox ends the session without a result.
        m_result.bOk = true;
        m_result.nMessages = 0;
    }
    else if (m_result.strError.empty())
    {
        // The status may end with the server's reply and its line end.
        m_result.strError = OneLine(Trimmed(m_strCloseStatus));
        if (m_result.strError.empty())
            m_result.strError = Text(QT_TRANSLATE_NOOP("CCheckCommand", "the check ended without a result"));
    }
    if (m_pLoop != nullptr)
        m_pLoop->quit();
}

std::string CCheckCommand::FormatText(const CResult& result)
{
    // "N messages, M new": each number with its own plural form.
    std::string strOut = result.nMessages == 1
                             ? Text(QT_TRANSLATE_NOOP("CCheckCommand", "1 message"))
                             : Text(QT_TRANSLATE_N_NOOP("CCheckCommand", "%n messages"), result.nMessages);
    strOut += ", " + Text(QT_TRANSLATE_N_NOOP("CCheckCommand", "%n new"), result.nNew) + "\n";
    for (const CMessage& message : result.vecList)
        strOut += ToUtf8(OneLine(message.strFrom)) + " \u2014 " + ToUtf8(OneLine(message.strSubject)) + "\n";
    return strOut;
}

std::string CCheckCommand::FormatJson(const CResult& result)
{
    std::string strOut = "{\"messages\":" + std::to_string(result.nMessages) +
                         ",\"new\":" + std::to_string(result.nNew) + ",\"list\":[";
    for (std::size_t n = 0; n < result.vecList.size(); ++n)
    {
        if (n > 0)
            strOut += ",";
        strOut += "{\"from\":" + JsonString(result.vecList[n].strFrom) +
                  ",\"subject\":" + JsonString(result.vecList[n].strSubject) + "}";
    }
    strOut += std::string("],\"status\":") + (result.bOk ? "\"ok\"" : "\"error\"") +
              ",\"error\":" + JsonString(result.bOk ? std::string() : result.strError) + "}\n";
    return strOut;
}

int CCheckCommand::ExitStatus(const CResult& result)
{
    if (!result.bOk)
        return EXIT_ERROR;
    return result.nNew > 0 ? EXIT_NEW_MAIL : EXIT_NO_NEW_MAIL;
}

int CCheckCommand::Main(bool bJson, CPasswordVault* pVault)
{
    // No window to keep alive: the store may wait for another writer a while.
    CRegistryStore::SetBusyTimeout(10000);
    CSettingsRecord record = CSettingsStore().Load();
    // The password the running program is handing to the keyring is waited for.
    CPasswordStore passwords(pVault);
    passwords.Load(record.account, CPasswordStore::ERead::Now, [] {
        std::fprintf(stderr, "velmora: %s\n",
                     ToUtf8(Text(QT_TRANSLATE_NOOP("CCheckCommand", "waiting for the desktop's keyring"))).c_str());
    });
    CSeenRegister seen(record.account.strServer, record.account.strAccount);
    CCheckCommand command;
    const CResult result = command.Run(record.account, seen);
    if (bJson)
        std::fputs(FormatJson(result).c_str(), stdout);
    else if (result.bOk)
        std::fputs(FormatText(result).c_str(), stdout);
    else
        std::fprintf(stderr, "velmora: %s\n", ToUtf8(result.strError).c_str());
    if (std::fflush(stdout) != 0)
        return EXIT_ERROR;
    return ExitStatus(result);
}
