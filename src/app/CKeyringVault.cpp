#include "app/CKeyringVault.h"

#include "app/CKeychainJobs.h"
#include "core/CTrace.h"
#include "uitext/UiText.h"
#include "desktop/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace
{
const char SECRET_SERVICE[] = "org.freedesktop.secrets";

// Calls strMethod of the bus daemon with args without waiting; fnReply gets
// the reply (an error reply when the bus gives none in time).
void AskBus(const QDBusConnection& bus, const QString& strMethod, const QVariantList& args,
            std::function<void(const QDBusMessage&)> fnReply)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), strMethod);
    call.setArguments(args);
    auto* pWatcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(pWatcher, &QDBusPendingCallWatcher::finished, pWatcher,
                     [pWatcher, fnReply = std::move(fnReply)] {
                         pWatcher->deleteLater();
                         fnReply(pWatcher->reply());
                     });
}

// True when a job ended well; otherwise the trace says why, unless the
// keyring merely holds no entry of that key.
bool Succeeded(CKeychainJobs::EResult eResult, const QString& strError, const char* pszWhat)
{
    if (eResult == CKeychainJobs::RESULT_NO_ANSWER)
        CTrace::Write("keyring", std::string(pszWhat) + " gave no answer");
    else if (eResult == CKeychainJobs::RESULT_BUSY)
        CTrace::Write("keyring", std::string(pszWhat) + " not asked: an earlier question is unanswered");
    else if (eResult == CKeychainJobs::RESULT_FAILED)
        CTrace::Write("keyring", std::string(pszWhat) + " failed: " + FromUiText(strError));
    return eResult == CKeychainJobs::RESULT_OK;
}

// The answer to a question given up: told in the trace, then to fnUse, if any.
CKeychainJobs::LateAnswer TraceLate(const char* pszWhat, std::function<void(CKeychainJobs::EResult)> fnUse = nullptr)
{
    return [pszWhat, fnUse = std::move(fnUse)](CKeychainJobs::EResult eResult, const QString& strError) {
        const std::string strWhat = std::string(pszWhat) + " answered late";
        if (eResult == CKeychainJobs::RESULT_FAILED)
            CTrace::Write("keyring", strWhat + ": failed: " + FromUiText(strError));
        else
            CTrace::Write("keyring", strWhat + (eResult == CKeychainJobs::RESULT_OK ? "" : ": no entry"));
        if (fnUse)
            fnUse(eResult);
    };
}

// Runs fnStart's job to its end on a loop of its own (user input waits);
// its result, and the password a read found.
CKeychainJobs::EResult WaitFor(const std::function<void(CKeychainJobs::Done)>& fnStart, QString& strError,
                               QString* pPassword = nullptr)
{
    QEventLoop loop;
    bool bDone = false;
    CKeychainJobs::EResult eResult = CKeychainJobs::RESULT_NO_ANSWER;
    // The loop outlives every call of the job's answer: it comes before the
    // loop ends, or never (a job given up answers its late handler only).
    fnStart([&](CKeychainJobs::EResult eEnd, const QString& strEndError, const QString& strPassword) {
        bDone = true;
        eResult = eEnd;
        strError = strEndError;
        if (pPassword != nullptr)
            *pPassword = strPassword;
        loop.quit();
    });
    if (!bDone)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return eResult;
}
}

CKeyringVault::CKeyringVault(QString strService, int nTimeoutMs)
    : m_strService(std::move(strService)), m_nTimeoutMs(nTimeoutMs)
{
}

bool CKeyringVault::IsAvailable()
{
    // The Secret Service runs, or the bus starts it on demand.
    return IsSessionServiceAvailable(QString::fromLatin1(SECRET_SERVICE));
}

bool CKeyringVault::Read(const std::string& strKey, std::string& strPassword)
{
    if (!IsAvailable())
        return false;
    QString strRead, strError;
    const CKeychainJobs::EResult eResult = WaitFor(
        [&](CKeychainJobs::Done fnDone) {
            CKeychainJobs::StartRead(m_strService, ToUiText(strKey), m_nTimeoutMs, std::move(fnDone),
                                     TraceLate("read"));
        },
        strError, &strRead);
    if (!Succeeded(eResult, strError, "read"))
        return false;
    strPassword = FromUiText(strRead);
    return true;
}

bool CKeyringVault::Write(const std::string& strKey, const std::string& strPassword)
{
    QString strError;
    const CKeychainJobs::EResult eResult = WaitFor(
        [&](CKeychainJobs::Done fnDone) {
            CKeychainJobs::StartWrite(m_strService, ToUiText(strKey), ToUiText(strPassword), m_nTimeoutMs,
                                      std::move(fnDone), TraceLate("write"));
        },
        strError);
    return Succeeded(eResult, strError, "write");
}

bool CKeyringVault::Remove(const std::string& strKey)
{
    if (!IsAvailable())
        return false;
    QString strError;
    const CKeychainJobs::EResult eResult = WaitFor(
        [&](CKeychainJobs::Done fnDone) {
            CKeychainJobs::StartRemove(m_strService, ToUiText(strKey), m_nTimeoutMs, std::move(fnDone),
                                       TraceLate("remove"));
        },
        strError);
    return Succeeded(eResult, strError, "remove");
}

void CKeyringVault::WriteLater(const std::string& strKey, const std::string& strPassword, WriteAnswer fnAnswer,
                               WriteAnswer fnLate)
{
    // As Write does, without waiting: first whether a keyring runs.
    QueryAvailable([strService = m_strService, nTimeoutMs = m_nTimeoutMs, strKey, strPassword,
                    fnAnswer = std::move(fnAnswer), fnLate = std::move(fnLate)](bool bAvailable) mutable {
        if (!bAvailable)
        {
            fnAnswer(EWrite::Unavailable);
            return;
        }
        CKeychainJobs::StartWrite(
            strService, ToUiText(strKey), ToUiText(strPassword), nTimeoutMs,
            [fnAnswer = std::move(fnAnswer)](CKeychainJobs::EResult eResult, const QString& strError, const QString&) {
                const bool bStored = Succeeded(eResult, strError, "write");
                fnAnswer(bStored                                       ? EWrite::Stored
                         : eResult == CKeychainJobs::RESULT_NO_ANSWER ? EWrite::NoAnswer
                                                                       : EWrite::Refused);
            },
            TraceLate("write", [fnLate = std::move(fnLate)](CKeychainJobs::EResult eResult) {
                if (fnLate)
                    fnLate(eResult == CKeychainJobs::RESULT_OK ? EWrite::Stored : EWrite::Refused);
            }));
    });
}

void CKeyringVault::RemoveLater(const std::string& strKey)
{
    // Whether the keyring runs is asked without waiting too; a failure is
    // told in the trace alone (an entry left behind names no password in use).
    QueryAvailable([strService = m_strService, nTimeoutMs = m_nTimeoutMs, strKey](bool bAvailable) {
        if (!bAvailable)
            return;
        CKeychainJobs::StartRemove(
            strService, ToUiText(strKey), nTimeoutMs,
            [](CKeychainJobs::EResult eResult, const QString& strError, const QString&) {
                Succeeded(eResult, strError, "remove");
            },
            TraceLate("remove"));
    });
}

void CKeyringVault::QueryAvailable(AvailableAnswer fnAnswer)
{
    // As IsAvailable asks, one question to the bus at a time, none waited for.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
    {
        fnAnswer(false);
        return;
    }
    const QString strService = QString::fromLatin1(SECRET_SERVICE);
    AskBus(bus, QStringLiteral("NameHasOwner"), {strService},
           [bus, strService, fnAnswer = std::move(fnAnswer)](const QDBusMessage& owner) {
               if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
                   owner.arguments().constFirst().toBool())
               {
                   fnAnswer(true);
                   return;
               }
               AskBus(bus, QStringLiteral("ListActivatableNames"), {}, [strService, fnAnswer](const QDBusMessage& names) {
                   fnAnswer(names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                            names.arguments().constFirst().toStringList().contains(strService));
               });
           });
}

void CKeyringVault::ReadLater(const std::string& strKey, ReadAnswer fnAnswer)
{
    // The bus's answers and then the job's each have the time limit.
    auto pAnswer = std::make_shared<ReadAnswer>(std::move(fnAnswer));
    auto fnEnd = [pAnswer](bool bFound, const std::string& strPassword) {
        if (!*pAnswer)
            return;
        const ReadAnswer fnOnce = std::exchange(*pAnswer, nullptr);
        fnOnce(bFound, strPassword);
    };
    QPointer<QTimer> pBusWait = new QTimer(QCoreApplication::instance());
    pBusWait->setSingleShot(true);
    QObject::connect(pBusWait, &QTimer::timeout, pBusWait, [pBusWait, fnEnd] {
        CTrace::Write("keyring", "read gave no answer");
        pBusWait->deleteLater();
        fnEnd(false, std::string());
    });
    pBusWait->start(m_nTimeoutMs);
    QueryAvailable([strService = m_strService, nTimeoutMs = m_nTimeoutMs, strKey, pBusWait, fnEnd](bool bAvailable) {
        if (!pBusWait)
            return;  // given up
        delete pBusWait.data();
        if (!bAvailable)
        {
            fnEnd(false, std::string());
            return;
        }
        CKeychainJobs::StartRead(
            strService, ToUiText(strKey), nTimeoutMs,
            [fnEnd](CKeychainJobs::EResult eResult, const QString& strError, const QString& strPassword) {
                const bool bFound = Succeeded(eResult, strError, "read");
                fnEnd(bFound, bFound ? FromUiText(strPassword) : std::string());
            },
            TraceLate("read"));
    });
}
