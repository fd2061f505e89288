/*
 * Runs one mail check without a window and reports it on stdout, stderr and through the exit
 * status. Main loads the settings and password, Run turns down incomplete settings or drives a
 * CMailChecker in a local event loop, and ResultOf turns its outcome into a CResult. The two
 * formatters and ExitStatus work from that CResult alone, so both output forms tell the same
 * result. Sender, subject and error texts keep the core's 8-bit encoding until they are printed,
 * when ToUtf8 converts them.
 */
#include "app/CCheckCommand.h"

#include "store/CRegistryStore.h"
#include "core/CTranslation.h"
#include "uitext/UiText.h"
#include "check/CMailChecker.h"
#include "check/CheckStatusText.h"
#include "settings/CPasswordStore.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
// The translation context of the command's texts.
constexpr const char* TEXT_CONTEXT = "CCheckCommand";

// The count n goes to the translation for "%n" and its plural form; the default -1 is for texts
// without a count.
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

// Conversion to UTF-8 comes before escaping, so the bytes of a multi-byte character pass through
// unchanged and only quotes, backslashes and control characters are rewritten.
std::string JsonString(const std::string& strText)
{
    std::string strOut = "\"";
    for (const char ch : ToUtf8(strText))
    {
        // Compared as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be negative,
        // pass the test below 0x20 and be escaped as a control character.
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
    // Empty or all-blank text ends here, so the search from the end below is sure to find a
    // character. For " Bob\r\n" the first is at 1 and the last at 3, which gives a length of 3.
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

CCheckCommand::CResult CCheckCommand::Run(const CAccountSettings& account, ISeenRegister& seen, int nDeadlineMs)
{
    CResult result;
    const std::string& strServer = account.strServer;
    // The order matters: a store that cannot be used is named first, since the settings read from
    // it may be empty and would otherwise be reported as a missing server.
    if (!CSettingsStore::StoreError().empty())
        result.strError = CSettingsStore::StoreError();
    else if (account.strServer.empty())
        result.strError = Text(QT_TRANSLATE_NOOP("CCheckCommand", "no server is set: enter it in Velmora's form"));
    else if (account.strAccount.empty())
        result.strError =
            Text(QT_TRANSLATE_NOOP("CCheckCommand", "no account name is set: enter it in Velmora's form"));
    else if (!account.bRememberPassword)
        result.strError = Text(QT_TRANSLATE_NOOP(
            "CCheckCommand", "no password is remembered: tick \"Remember password\" in Velmora's form"));
    else if (account.strPassword.empty())
        result.strError = Text(QT_TRANSLATE_NOOP(
            "CCheckCommand",
            "the remembered password cannot be read: is the desktop's keyring running and unlocked?"));
    if (!result.strError.empty())
        return result;

    QEventLoop loop;
    CMailChecker checker;
    checker.SetRegister(&seen);
    bool bDone = false;
    // Finished may arrive while Check is still running, before the loop has started. Quitting a
    // loop that does not run has no effect, so bDone records the end and keeps exec from waiting
    // for the deadline, which would then replace the real result.
    QObject::connect(&checker, &CMailChecker::Finished, &loop, [&](const CCheckOutcome& outcome, bool) {
        result = ResultOf(outcome, strServer);
        bDone = true;
        loop.quit();
    });
    CSessionRequest request;
    request.strServer = strServer;
    request.strAccount = account.strAccount;
    request.strPassword = account.strPassword;
    request.eSecurity = static_cast<ESecurity>(account.nSecurity);
    request.tls = {account.strCaFile, account.strPinnedSha256};
    checker.Check(request, true);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&]() {
        // Starts from a fresh result so that only the timeout is reported. The seconds are whole
        // ones, rounded down: 2500 ms reads as 2.
        result = CResult();
        result.strError = ::FormatText(Text(QT_TRANSLATE_NOOP("CCheckCommand", "no answer from %1 within %2 seconds")),
                                       {strServer, std::to_string(nDeadlineMs / 1000)});
        bDone = true;
        loop.quit();
    });
    deadline.start(nDeadlineMs);
    if (!bDone)
        loop.exec();
    // After a timeout the check can still be under way; it is ended here, while the caller's
    // register and the locals the handlers refer to still exist.
    checker.Abort();
    return result;
}

CCheckCommand::CResult CCheckCommand::ResultOf(const CCheckOutcome& outcome, const std::string& strServer)
{
    CResult result;
    if (outcome.IsOk())
    {
        result.bOk = true;
        // A negative count is shown as 0, and without a result nothing counts as new, which makes
        // ExitStatus answer EXIT_NO_NEW_MAIL.
        result.nMessages = std::max(outcome.nMessages, 0);
        result.nNew = outcome.HasResult() ? outcome.nNew : 0;
        // The headers the session read: those of the newest new messages.
        for (const CNewMessage& message : outcome.vecNew)
            result.vecList.push_back({Trimmed(message.strSender), Trimmed(message.strSubject)});
        return result;
    }
    if (!outcome.bConnected)
    {
        // A connection that could not be made, in the command's words.
        std::string strReason;
        switch (outcome.eStatus)
        {
        case ECheckStatus::NameNotFound: strReason = Text(QT_TRANSLATE_NOOP("CCheckCommand", "host not found")); break;
        case ECheckStatus::Refused: strReason = std::strerror(ECONNREFUSED); break;
        case ECheckStatus::NoAnswer: strReason = std::strerror(ETIMEDOUT); break;
        case ECheckStatus::Unreachable: strReason = std::strerror(ENETUNREACH); break;
        case ECheckStatus::InvalidPort:
            strReason = Text(QT_TRANSLATE_NOOP("CCheckCommand", "connection failed"));
            break;
        // Other statuses leave strReason empty and fall through to the general status text below.
        default: break;
        }
        if (!strReason.empty())
        {
            result.strError = ::FormatText(Text(QT_TRANSLATE_NOOP("CCheckCommand", "cannot connect to %1: %2")),
                                           {strServer, strReason});
            return result;
        }
    }
    // Trimmed before the line breaks are replaced, so a reply's final line end disappears instead
    // of turning into trailing blanks.
    result.strError = OneLine(Trimmed(CheckStatusText(outcome)));
    if (result.strError.empty())
        result.strError = Text(QT_TRANSLATE_NOOP("CCheckCommand", "the check ended without a result"));
    return result;
}

// Meant for a successful result, as it does not look at bOk or strError. With 3 messages and 1 new
// the first line is "3 messages, 1 new", followed by one line for each listed message.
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

// Writes one object on one line, for failures too, so a reader finds the same keys either way:
// {"messages":3,"new":0,"list":[],"status":"ok","error":""}.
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
    // The explicit std::string is needed: two plain character pointers cannot be joined with +.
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
    // Read at once, not later as in the main window, because Run tests the password right after.
    // The waiting message goes to stderr to keep stdout for the result alone.
    passwords.Load(record.account, CPasswordStore::ERead::Now, [] {
        std::fprintf(stderr, "velmora: %s\n",
                     ToUtf8(Text(QT_TRANSLATE_NOOP("CCheckCommand", "waiting for the desktop's keyring"))).c_str());
    });
    CSeenRegister seen(record.account.strServer, record.account.strAccount);
    const CResult result = Run(record.account, seen);
    // In JSON mode a failure also goes to stdout, inside the object; in text mode stdout stays
    // empty and the error goes to stderr.
    if (bJson)
        std::fputs(FormatJson(result).c_str(), stdout);
    else if (result.bOk)
        std::fputs(FormatText(result).c_str(), stdout);
    else
        std::fprintf(stderr, "velmora: %s\n", ToUtf8(result.strError).c_str());
    // Output is buffered, so a full disk or similar may only show at the flush. The caller then
    // gets EXIT_ERROR even if the check itself succeeded.
    if (std::fflush(stdout) != 0)
        return EXIT_ERROR;
    return ExitStatus(result);
}
