#include "platform/ui/CKeyringVault.h"

#include "platform/core/CTrace.h"
#include "platform/text/UiText.h"
#include "platform/ui/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <utility>

#include <qt6keychain/keychain.h>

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

// Runs job to its end on a loop of its own; false when it failed or took
// longer than nTimeoutMs. The job deletes itself afterwards either way.
bool RunJob(QKeychain::Job* pJob, int nTimeoutMs, const char* pszWhat)
{
    pJob->setAutoDelete(false);
    pJob->setInsecureFallback(false);
    QEventLoop loop;
    bool bDone = false;
    QObject::connect(pJob, &QKeychain::Job::finished, &loop, [&]() {
        bDone = true;
        loop.quit();
    });
    QTimer::singleShot(nTimeoutMs, &loop, &QEventLoop::quit);
    pJob->start();
    if (!bDone)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool bOk = bDone && pJob->error() == QKeychain::NoError;
    if (!bDone)
        CTrace::Write("keyring", std::string(pszWhat) + " gave no answer");
    else if (!bOk && pJob->error() != QKeychain::EntryNotFound)
        CTrace::Write("keyring", std::string(pszWhat) + " failed: " + FromUiText(pJob->errorString()));
    pJob->deleteLater();
    return bOk;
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
    auto* pJob = new QKeychain::ReadPasswordJob(m_strService);
    pJob->setKey(ToUiText(strKey));
    if (!RunJob(pJob, m_nTimeoutMs, "read"))
        return false;
    strPassword = FromUiText(pJob->textData());
    return true;
}

bool CKeyringVault::Write(const std::string& strKey, const std::string& strPassword)
{
    auto* pJob = new QKeychain::WritePasswordJob(m_strService);
    pJob->setKey(ToUiText(strKey));
    pJob->setTextData(ToUiText(strPassword));
    return RunJob(pJob, m_nTimeoutMs, "write");
}

bool CKeyringVault::Remove(const std::string& strKey)
{
    if (!IsAvailable())
        return false;
    auto* pJob = new QKeychain::DeletePasswordJob(m_strService);
    pJob->setKey(ToUiText(strKey));
    return RunJob(pJob, m_nTimeoutMs, "remove");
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
        if (!bAvailable)
        {
            fnEnd(false, std::string());
            return;
        }
        auto* pJob = new QKeychain::ReadPasswordJob(strService, QCoreApplication::instance());
        pJob->setAutoDelete(false);
        pJob->setInsecureFallback(false);
        pJob->setKey(ToUiText(strKey));
        QObject::connect(pJob, &QKeychain::Job::finished, pJob, [pJob, fnEnd] {
            pJob->deleteLater();
            const bool bFound = pJob->error() == QKeychain::NoError;
            if (!bFound && pJob->error() != QKeychain::EntryNotFound)
                CTrace::Write("keyring", "read failed: " + FromUiText(pJob->errorString()));
            fnEnd(bFound, bFound ? FromUiText(pJob->textData()) : std::string());
        });
        pJob->start();
    });
}
