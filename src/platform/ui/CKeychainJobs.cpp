// The keyring module's entry: the jobs of CKeychainJobs on QtKeychain.
#include "platform/ui/CKeychainJobs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace
{
CKeychainJobs::EResult ResultOf(const QKeychain::Job& job, QString& strError)
{
    switch (job.error())
    {
    case QKeychain::NoError: return CKeychainJobs::RESULT_OK;
    case QKeychain::EntryNotFound: return CKeychainJobs::RESULT_NOT_FOUND;
    default: strError = job.errorString(); return CKeychainJobs::RESULT_FAILED;
    }
}

// Runs pJob to its end on a loop of its own, for at most nTimeoutMs. The job
// deletes itself afterwards either way.
CKeychainJobs::EResult RunJob(QKeychain::Job* pJob, int nTimeoutMs, QString& strError)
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
    const CKeychainJobs::EResult eResult = bDone ? ResultOf(*pJob, strError) : CKeychainJobs::RESULT_NO_ANSWER;
    pJob->deleteLater();
    return eResult;
}

class CQtKeychainJobs final : public CKeychainJobs
{
public:
    EResult Read(const QString& strService, const QString& strKey, int nTimeoutMs, QString& strPassword,
                 QString& strError) override
    {
        auto* pJob = new QKeychain::ReadPasswordJob(strService);
        pJob->setKey(strKey);
        const EResult eResult = RunJob(pJob, nTimeoutMs, strError);
        if (eResult == RESULT_OK)
            strPassword = pJob->textData();
        return eResult;
    }

    EResult Write(const QString& strService, const QString& strKey, const QString& strPassword, int nTimeoutMs,
                  QString& strError) override
    {
        auto* pJob = new QKeychain::WritePasswordJob(strService);
        pJob->setKey(strKey);
        pJob->setTextData(strPassword);
        return RunJob(pJob, nTimeoutMs, strError);
    }

    EResult Remove(const QString& strService, const QString& strKey, int nTimeoutMs, QString& strError) override
    {
        auto* pJob = new QKeychain::DeletePasswordJob(strService);
        pJob->setKey(strKey);
        return RunJob(pJob, nTimeoutMs, strError);
    }

    void StartRead(const QString& strService, const QString& strKey, ReadDone fnDone) override
    {
        // A job that never ends goes with the application.
        auto* pJob = new QKeychain::ReadPasswordJob(strService, QCoreApplication::instance());
        pJob->setAutoDelete(false);
        pJob->setInsecureFallback(false);
        pJob->setKey(strKey);
        QObject::connect(pJob, &QKeychain::Job::finished, pJob, [pJob, fnDone = std::move(fnDone)] {
            pJob->deleteLater();
            QString strError;
            const EResult eResult = ResultOf(*pJob, strError);
            fnDone(eResult, eResult == RESULT_OK ? pJob->textData() : QString(), strError);
        });
        pJob->start();
    }
};
}  // namespace

extern "C" __attribute__((visibility("default"))) CKeychainJobs* VelmoraKeychainJobs()
{
    static CQtKeychainJobs s_jobs;
    return &s_jobs;
}
