// The keyring module's entry: the jobs of CKeychainJobs on QtKeychain.
#include "desktop/CKeychainJobs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>
#include <utility>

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

// The jobs given up and not yet answered. QtKeychain runs one job at a time:
// any other question would wait behind them.
int s_nUnanswered = 0;

// Runs pJob on a loop of its own for at most nTimeoutMs. A job that ended is
// deleted; one given up lives until the keyring answers, since the keyring's
// library calls into it then, and is deleted after fnLate got that answer.
// fnDone reads what an ended job holds before it goes.
CKeychainJobs::EResult RunJob(QKeychain::Job* pJob, int nTimeoutMs, QString& strError,
                              CKeychainJobs::LateAnswer fnLate,
                              const std::function<void(const QKeychain::Job&)>& fnDone = nullptr)
{
    if (s_nUnanswered > 0)
    {
        delete pJob;  // never started
        return CKeychainJobs::RESULT_BUSY;
    }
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
    if (bDone)
    {
        const CKeychainJobs::EResult eResult = ResultOf(*pJob, strError);
        if (fnDone)
            fnDone(*pJob);
        pJob->deleteLater();
        return eResult;
    }
    ++s_nUnanswered;
    QObject::connect(pJob, &QKeychain::Job::finished, pJob, [pJob, fnLate = std::move(fnLate)] {
        --s_nUnanswered;
        QString strLateError;
        const CKeychainJobs::EResult eLate = ResultOf(*pJob, strLateError);
        pJob->deleteLater();
        if (fnLate)
            fnLate(eLate, strLateError);
    });
    return CKeychainJobs::RESULT_NO_ANSWER;
}

class CQtKeychainJobs final : public CKeychainJobs
{
public:
    EResult Read(const QString& strService, const QString& strKey, int nTimeoutMs, QString& strPassword,
                 QString& strError, LateAnswer fnLate) override
    {
        auto* pJob = new QKeychain::ReadPasswordJob(strService);
        pJob->setKey(strKey);
        return RunJob(pJob, nTimeoutMs, strError, std::move(fnLate), [&](const QKeychain::Job& job) {
            if (job.error() == QKeychain::NoError)
                strPassword = static_cast<const QKeychain::ReadPasswordJob&>(job).textData();
        });
    }

    EResult Write(const QString& strService, const QString& strKey, const QString& strPassword, int nTimeoutMs,
                  QString& strError, LateAnswer fnLate) override
    {
        auto* pJob = new QKeychain::WritePasswordJob(strService);
        pJob->setKey(strKey);
        pJob->setTextData(strPassword);
        return RunJob(pJob, nTimeoutMs, strError, std::move(fnLate));
    }

    EResult Remove(const QString& strService, const QString& strKey, int nTimeoutMs, QString& strError,
                   LateAnswer fnLate) override
    {
        auto* pJob = new QKeychain::DeletePasswordJob(strService);
        pJob->setKey(strKey);
        return RunJob(pJob, nTimeoutMs, strError, std::move(fnLate));
    }

    void StartRead(const QString& strService, const QString& strKey, ReadDone fnDone) override
    {
        if (s_nUnanswered > 0)
        {
            fnDone(RESULT_BUSY, QString(), QString());
            return;
        }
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
