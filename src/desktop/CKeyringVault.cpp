#include "desktop/CKeyringVault.h"

#include "desktop/CModule.h"
#include "core/CTrace.h"
#include "uitext/UiText.h"
#include "desktop/CKeychainJobs.h"
#include "desktop/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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

// The keyring module's jobs, loaded at the first question that needs them;
// nullptr (and a trace line) when the module cannot be loaded.
CKeychainJobs* Jobs()
{
    static CModule s_module(VELMORA_KEYRING_MODULE_FILE, VELMORA_KEYRING_MODULE_ENTRY);
    static CKeychainJobs* s_pJobs = s_module.Interface<CKeychainJobs>();
    return s_pJobs;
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

// The answer to a question given up: told in the trace, and otherwise
// dropped (the caller went on without it).
CKeychainJobs::LateAnswer TraceLate(const char* pszWhat)
{
    return [pszWhat](CKeychainJobs::EResult eResult, const QString& strError) {
        const std::string strWhat = std::string(pszWhat) + " answered late";
        if (eResult == CKeychainJobs::RESULT_FAILED)
            CTrace::Write("keyring", strWhat + ": failed: " + FromUiText(strError));
        else
            CTrace::Write("keyring", strWhat + (eResult == CKeychainJobs::RESULT_OK ? "" : ": no entry"));
    };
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
    CKeychainJobs* pJobs = IsAvailable() ? Jobs() : nullptr;
    if (pJobs == nullptr)
        return false;
    QString strRead, strError;
    if (!Succeeded(pJobs->Read(m_strService, ToUiText(strKey), m_nTimeoutMs, strRead, strError, TraceLate("read")), strError, "read"))
        return false;
    strPassword = FromUiText(strRead);
    return true;
}

bool CKeyringVault::Write(const std::string& strKey, const std::string& strPassword)
{
    CKeychainJobs* pJobs = Jobs();
    QString strError;
    return pJobs != nullptr &&
           Succeeded(pJobs->Write(m_strService, ToUiText(strKey), ToUiText(strPassword), m_nTimeoutMs, strError,
                                        TraceLate("write")),
                     strError, "write");
}

bool CKeyringVault::Remove(const std::string& strKey)
{
    CKeychainJobs* pJobs = IsAvailable() ? Jobs() : nullptr;
    QString strError;
    return pJobs != nullptr &&
           Succeeded(pJobs->Remove(m_strService, ToUiText(strKey), m_nTimeoutMs, strError, TraceLate("remove")),
                     strError, "remove");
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
    // The first of the keyring's answer and the time limit ends the read;
    // a job that never ends goes with the application.
    auto pAnswer = std::make_shared<ReadAnswer>(std::move(fnAnswer));
    auto fnEnd = [pAnswer](bool bFound, const std::string& strPassword) {
        if (!*pAnswer)
            return;
        const ReadAnswer fnOnce = std::exchange(*pAnswer, nullptr);
        fnOnce(bFound, strPassword);
    };
    QTimer::singleShot(m_nTimeoutMs, QCoreApplication::instance(), [pAnswer, fnEnd] {
        if (*pAnswer)
            CTrace::Write("keyring", "read gave no answer");
        fnEnd(false, std::string());
    });
    QueryAvailable([strService = m_strService, strKey, fnEnd](bool bAvailable) {
        CKeychainJobs* pJobs = bAvailable ? Jobs() : nullptr;
        if (pJobs == nullptr)
        {
            fnEnd(false, std::string());
            return;
        }
        pJobs->StartRead(strService, ToUiText(strKey),
                         [fnEnd](CKeychainJobs::EResult eResult, const QString& strPassword, const QString& strError) {
                             const bool bFound = Succeeded(eResult, strError, "read");
                             fnEnd(bFound, bFound ? FromUiText(strPassword) : std::string());
                         });
    });
}
