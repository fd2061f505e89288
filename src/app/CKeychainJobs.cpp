/*
 * Puts keyring reads, writes and removals to QtKeychain as jobs that report through callbacks,
 * each under a time limit. The three public functions build the job for their question and hand it
 * to StartJob, which refuses it or starts it and routes its end to fnDone or, once the limit has
 * passed, to fnLate. The count of given-up jobs is shared by all three, and the timeout needs a
 * running event loop.
 */
#include "app/CKeychainJobs.h"

#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>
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

// Starts pJob for at most nTimeoutMs. A job that ended is deleted; one given
// up lives until the keyring answers, since the keyring's library calls into
// it then, and is deleted after fnLate got that answer.
void StartJob(QKeychain::Job* pJob, int nTimeoutMs, CKeychainJobs::Done fnDone, CKeychainJobs::LateAnswer fnLate)
{
    // Here fnDone runs before StartJob returns, so a caller must be ready for its answer during
    // the call itself; fnLate is dropped.
    if (s_nUnanswered > 0)
    {
        delete pJob;  // never started
        fnDone(CKeychainJobs::RESULT_BUSY, QString(), QString());
        return;
    }
    // The finish handler still reads the job and deletes it itself, so QtKeychain must not do so
    // too.
    pJob->setAutoDelete(false);
    pJob->setInsecureFallback(false);
    struct CWait
    {
        CKeychainJobs::Done fnDone;
        CKeychainJobs::LateAnswer fnLate;
        bool bGivenUp = false;
    };
    auto pWait = std::make_shared<CWait>(CWait{std::move(fnDone), std::move(fnLate)});
    auto* pTimer = new QTimer(pJob);
    pTimer->setSingleShot(true);
    QObject::connect(pTimer, &QTimer::timeout, pJob, [pWait] {
        pWait->bGivenUp = true;
        ++s_nUnanswered;
        // Emptying fnDone as it is called keeps it to one call; fnLate stays for the real answer.
        std::exchange(pWait->fnDone, nullptr)(CKeychainJobs::RESULT_NO_ANSWER, QString(), QString());
    });
    QObject::connect(pJob, &QKeychain::Job::finished, pJob, [pJob, pTimer, pWait] {
        // The job outlives this handler until the event loop deletes it; a timeout in between
        // would call an emptied fnDone and raise the count for good.
        pTimer->stop();
        pJob->deleteLater();
        QString strError;
        const CKeychainJobs::EResult eResult = ResultOf(*pJob, strError);
        if (pWait->bGivenUp)
        {
            // Lowered before fnLate runs, so that a question started from there is not refused on
            // this job's account. With a limit of 5000 ms and an answer after 8000, questions
            // asked in between end as RESULT_BUSY.
            --s_nUnanswered;
            if (pWait->fnLate)
                pWait->fnLate(eResult, strError);
            return;
        }
        const auto* pRead = qobject_cast<const QKeychain::ReadPasswordJob*>(pJob);
        const QString strPassword = pRead != nullptr && eResult == CKeychainJobs::RESULT_OK ? pRead->textData() : QString();
        std::exchange(pWait->fnDone, nullptr)(eResult, strError, strPassword);
    });
    pTimer->start(nTimeoutMs);
    pJob->start();
}

}  // namespace

void CKeychainJobs::StartRead(const QString& strService, const QString& strKey, int nTimeoutMs, Done fnDone,
                              LateAnswer fnLate)
{
    auto* pJob = new QKeychain::ReadPasswordJob(strService);
    pJob->setKey(strKey);
    StartJob(pJob, nTimeoutMs, std::move(fnDone), std::move(fnLate));
}

void CKeychainJobs::StartWrite(const QString& strService, const QString& strKey, const QString& strPassword,
                               int nTimeoutMs, Done fnDone, LateAnswer fnLate)
{
    auto* pJob = new QKeychain::WritePasswordJob(strService);
    pJob->setKey(strKey);
    pJob->setTextData(strPassword);
    StartJob(pJob, nTimeoutMs, std::move(fnDone), std::move(fnLate));
}

void CKeychainJobs::StartRemove(const QString& strService, const QString& strKey, int nTimeoutMs, Done fnDone,
                                LateAnswer fnLate)
{
    auto* pJob = new QKeychain::DeletePasswordJob(strService);
    pJob->setKey(strKey);
    StartJob(pJob, nTimeoutMs, std::move(fnDone), std::move(fnLate));
}
