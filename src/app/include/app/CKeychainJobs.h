// The keyring's jobs on QtKeychain, each with a time limit. CKeyringVault
// asks the questions and keeps the rules.
#pragma once

#include <QString>

#include <functional>

class CKeychainJobs
{
public:
    enum EResult
    {
        RESULT_OK,
        RESULT_NOT_FOUND,  // the keyring holds no entry of that key
        RESULT_FAILED,     // the keyring refused; strError says why
        RESULT_NO_ANSWER,  // the keyring gave no answer in time
        RESULT_BUSY,       // not asked: the keyring has not answered a question given up earlier
    };
    // A job's end: its result, the keyring's reason of a failure, and the
    // password a read found.
    using Done = std::function<void(EResult eResult, const QString& strError, const QString& strPassword)>;
    // The answer to a question given up (RESULT_NO_ANSWER), once the keyring
    // gives it: RESULT_OK, RESULT_NOT_FOUND or RESULT_FAILED with the reason.
    using LateAnswer = std::function<void(EResult eResult, const QString& strError)>;

    // Each starts its job and returns; fnDone comes from the event loop when
    // the keyring answers or after nTimeoutMs (RESULT_NO_ANSWER), or at once
    // with RESULT_BUSY. A job given up lives on until the keyring answers it
    // (the keyring's library calls into the job then), and fnLate gets that
    // answer; meanwhile every other question is RESULT_BUSY, as the
    // keyring's jobs run one at a time.
    static void StartRead(const QString& strService, const QString& strKey, int nTimeoutMs, Done fnDone,
                          LateAnswer fnLate);
    static void StartWrite(const QString& strService, const QString& strKey, const QString& strPassword,
                           int nTimeoutMs, Done fnDone, LateAnswer fnLate);
    static void StartRemove(const QString& strService, const QString& strKey, int nTimeoutMs, Done fnDone,
                            LateAnswer fnLate);
};
