#include "platform/ui/CKeyringVault.h"

#include "platform/core/CTrace.h"
#include "platform/text/UiText.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace
{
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
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    const QString strService = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(strService).value())
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(strService);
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
