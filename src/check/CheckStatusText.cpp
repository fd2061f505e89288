/*
 * Turns the outcome of a check into one sentence for the user. CheckStatusText chooses a text by
 * the outcome's status and, where the text has a %1, fills in the server's words, a detail or the
 * phrase TlsProblemText finds for a failed secure connection. The English constants are the keys
 * of the translation, so a text is first looked up through Status and only then filled in. Nothing
 * is kept between calls.
 */
#include "check/CheckStatusText.h"

#include "core/CTranslation.h"

namespace
{
// The status texts, in English here and in the user's language once read.
constexpr const char* TEXT_CONTEXT = "CCheckStatus";
// QT_TRANSLATE_NOOP leaves the English literal as it is and marks it for Qt's translation tools.
// Those tools read the source text, so the context is spelled out in each use; it must equal
// TEXT_CONTEXT, or the lookup in Status asks under another context.
const char STATUS_NO_CONNECTION[] = QT_TRANSLATE_NOOP("CCheckStatus", "There is no connection with the server.");
const char STATUS_SESSION_CLOSED[] = QT_TRANSLATE_NOOP("CCheckStatus", "Session closed");
const char STATUS_NO_NEW[] = QT_TRANSLATE_NOOP("CCheckStatus", "No new messages.");
const char STATUS_SERVER_ERROR[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error from the server: %1");
// For an outcome without words from the server, so that the status does not end in a colon with
// nothing after it.
const char STATUS_SERVER_ERROR_BARE[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error from the server.");
const char STATUS_RECEIVE_ERROR[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error receiving data!");
const char STATUS_NO_STARTTLS[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: the server does not offer STARTTLS");
const char STATUS_INJECTED[] =
    QT_TRANSLATE_NOOP("CCheckStatus", "Error: the server sent data before the secure connection began");
// The frame around each TLS phrase below. The phrases start in lower case and have no full stop
// because they continue this text.
const char STATUS_TLS[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: %1");

// What went wrong with a secure connection, completing "Error: ".
struct CTlsText
{
    // An ETlsProblem value kept as a plain int, which TlsProblemText compares directly with the
    // problem it is given.
    int nProblem;
    const char* pszText;
};
// Searched from the top and the first match wins, so one row per problem is enough and the order
// of different problems does not matter. Only the row for another name has a %1.
const CTlsText TLS_TEXTS[] = {
    {TLS_PROBLEM_SELF_SIGNED,
     QT_TRANSLATE_NOOP("CCheckStatus", "the server's certificate is not trusted (self-signed certificate)")},
    {TLS_PROBLEM_UNKNOWN_ISSUER,
     QT_TRANSLATE_NOOP("CCheckStatus", "the server's certificate is not trusted (issued by an unknown authority)")},
    {TLS_PROBLEM_UNTRUSTED, QT_TRANSLATE_NOOP("CCheckStatus", "the server's certificate is not trusted")},
    {TLS_PROBLEM_OTHER_NAME, QT_TRANSLATE_NOOP("CCheckStatus", "the server's certificate was issued for another name (%1)")},
    {TLS_PROBLEM_EXPIRED, QT_TRANSLATE_NOOP("CCheckStatus", "the server's certificate has expired")},
    {TLS_PROBLEM_NOT_YET_VALID, QT_TRANSLATE_NOOP("CCheckStatus", "the server's certificate is not valid yet")},
    {TLS_PROBLEM_REVOKED, QT_TRANSLATE_NOOP("CCheckStatus", "the server's certificate has been revoked")},
    {TLS_PROBLEM_NOT_FOR_SERVERS, QT_TRANSLATE_NOOP("CCheckStatus", "the server's certificate is not meant for a server")},
    {TLS_PROBLEM_NO_CERTIFICATE, QT_TRANSLATE_NOOP("CCheckStatus", "the server sent no certificate")},
    {TLS_PROBLEM_CHANGED, QT_TRANSLATE_NOOP("CCheckStatus", "the server's certificate has changed")},
    {TLS_PROBLEM_CLOSED,
     QT_TRANSLATE_NOOP("CCheckStatus", "the secure connection could not be made (the server closed the connection)")},
    {TLS_PROBLEM_TIMED_OUT,
     QT_TRANSLATE_NOOP("CCheckStatus", "the secure connection could not be made (the server stopped answering)")},
    {TLS_PROBLEM_OLD_PROTOCOL,
     QT_TRANSLATE_NOOP("CCheckStatus",
                       "the secure connection could not be made (the server does not offer TLS 1.2 or later)")},
    {TLS_PROBLEM_NOT_TLS,
     QT_TRANSLATE_NOOP("CCheckStatus", "the secure connection could not be made (the server did not answer in TLS)")},
    {TLS_PROBLEM_NO_COMMON_CIPHER,
     QT_TRANSLATE_NOOP("CCheckStatus",
                       "the secure connection could not be made (the server offers no encryption Velmora accepts)")},
};
// Stands in for a problem that has no row in TLS_TEXTS, so a new ETlsProblem value still gives a
// complete sentence.
const char TLS_TEXT_OTHER[] = QT_TRANSLATE_NOOP("CCheckStatus", "the secure connection could not be made");
const char STATUS_NO_ANSWER[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: no answer from the server.");
const char STATUS_NAME_NOT_FOUND[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: the server name could not be found (%1).");
const char STATUS_REFUSED[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: the connection was refused.");
const char STATUS_INVALID_PORT[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: invalid port.");
const char STATUS_NO_SERVER[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: no server is set.");
const char STATUS_INVALID_INTERVAL[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: invalid interval.");
const char STATUS_UNREACHABLE[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: the server could not be reached.");
const char STATUS_CHECK_RUNNING[] = QT_TRANSLATE_NOOP("CCheckStatus", "Another check of this account is running.");
const char STATUS_STORE_FAILED[] = QT_TRANSLATE_NOOP("CCheckStatus", "Error: the settings store could not be written: %1");


// Translates at the moment of the call, not when the constants are set up, so a translation
// installed later during the start still counts.
std::string Status(const char* pszText)
{
    return CTranslation::Translate(TEXT_CONTEXT, pszText);
}
}  // namespace

std::string TlsProblemText(ETlsProblem eProblem, const std::string& strNames)
{
    // The names are handed over for whichever row matches; only a text with a %1 has a place for
    // them.
    for (const CTlsText& text : TLS_TEXTS)
        if (text.nProblem == eProblem)
            return FormatText(Status(text.pszText), {strNames});
    return Status(TLS_TEXT_OTHER);
}

std::string CheckStatusText(const CCheckOutcome& outcome)
{
    // Without a default label, a compiler that checks switches over enums can point out a new
    // status that has no text yet.
    switch (outcome.eStatus)
    {
    // An outcome with 3 messages reads "Session closed"; one with 0 reads "No new messages."
    case ECheckStatus::Ok: return Status(outcome.nMessages > 0 ? STATUS_SESSION_CLOSED : STATUS_NO_NEW);
    case ECheckStatus::ServerError:
        return outcome.strServerWords.empty() ? Status(STATUS_SERVER_ERROR_BARE)
                                              : FormatText(Status(STATUS_SERVER_ERROR), {outcome.strServerWords});
    case ECheckStatus::ReceiveError: return Status(STATUS_RECEIVE_ERROR);
    case ECheckStatus::Closed: return Status(STATUS_NO_CONNECTION);
    case ECheckStatus::NoAnswer: return Status(STATUS_NO_ANSWER);
    case ECheckStatus::NameNotFound: return FormatText(Status(STATUS_NAME_NOT_FOUND), {outcome.strDetail});
    case ECheckStatus::Refused: return Status(STATUS_REFUSED);
    case ECheckStatus::InvalidPort: return Status(STATUS_INVALID_PORT);
    case ECheckStatus::NoServer: return Status(STATUS_NO_SERVER);
    case ECheckStatus::InvalidInterval: return Status(STATUS_INVALID_INTERVAL);
    case ECheckStatus::Unreachable: return Status(STATUS_UNREACHABLE);
    case ECheckStatus::NoStarttls: return Status(STATUS_NO_STARTTLS);
    case ECheckStatus::Injected: return Status(STATUS_INJECTED);
    case ECheckStatus::Tls:
        // Two texts are nested here: the inner phrase is translated and filled first, then put
        // into the frame. An expired certificate gives "Error: the server's certificate has
        // expired".
        return FormatText(Status(STATUS_TLS), {TlsProblemText(outcome.eTlsProblem, outcome.certificate.strNames)});
    case ECheckStatus::CheckRunning: return Status(STATUS_CHECK_RUNNING);
    case ECheckStatus::StoreFailed: return FormatText(Status(STATUS_STORE_FAILED), {outcome.strDetail});
    case ECheckStatus::Aborted: break;
    }
    // Reached by an aborted check and by a value outside the enum; the text is the same as for
    // Closed.
    return Status(STATUS_NO_CONNECTION);
}
