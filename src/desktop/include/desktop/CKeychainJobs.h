// The keyring's jobs on QtKeychain, in the keyring module
// (libvelmora-keyring.so, in lib/velmora/modules beside the program's bin):
// loaded at the first question to the keyring, so that QtKeychain is no part
// of the program's start. CKeyringVault asks the questions and keeps the rules.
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
    using ReadDone = std::function<void(EResult eResult, const QString& strPassword, const QString& strError)>;
    // The answer to a question given up (RESULT_NO_ANSWER), once the keyring
    // gives it: RESULT_OK, RESULT_NOT_FOUND or RESULT_FAILED with the reason.
    using LateAnswer = std::function<void(EResult eResult, const QString& strError)>;

    // Each runs its job on an event loop of its own for at most nTimeoutMs;
    // strError holds the keyring's reason of a failure. A job given up lives
    // on until the keyring answers it (the keyring's library calls into the
    // job then), and fnLate gets that answer; meanwhile every other question
    // is RESULT_BUSY, as the keyring's jobs run one at a time.
    virtual EResult Read(const QString& strService, const QString& strKey, int nTimeoutMs, QString& strPassword,
                         QString& strError, LateAnswer fnLate) = 0;
    virtual EResult Write(const QString& strService, const QString& strKey, const QString& strPassword,
                          int nTimeoutMs, QString& strError, LateAnswer fnLate) = 0;
    virtual EResult Remove(const QString& strService, const QString& strKey, int nTimeoutMs, QString& strError,
                           LateAnswer fnLate) = 0;
    // Starts a read and returns; fnDone comes from the event loop when the
    // keyring answers, or RESULT_BUSY at once (never RESULT_NO_ANSWER: the
    // caller keeps the time).
    virtual void StartRead(const QString& strService, const QString& strKey, ReadDone fnDone) = 0;

protected:
    ~CKeychainJobs() = default;
};

// The module's one entry: its jobs, alive as long as the module.
#define VELMORA_KEYRING_MODULE_ENTRY "VelmoraKeychainJobs"
extern "C" CKeychainJobs* VelmoraKeychainJobs();
