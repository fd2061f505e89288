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
    };
    using ReadDone = std::function<void(EResult eResult, const QString& strPassword, const QString& strError)>;

    // Each runs its job to the end on an event loop of its own, for at most
    // nTimeoutMs; strError holds the keyring's reason of a failure.
    virtual EResult Read(const QString& strService, const QString& strKey, int nTimeoutMs, QString& strPassword,
                         QString& strError) = 0;
    virtual EResult Write(const QString& strService, const QString& strKey, const QString& strPassword,
                          int nTimeoutMs, QString& strError) = 0;
    virtual EResult Remove(const QString& strService, const QString& strKey, int nTimeoutMs, QString& strError) = 0;
    // Starts a read and returns; fnDone comes from the event loop when the
    // keyring answers (never RESULT_NO_ANSWER: the caller keeps the time).
    virtual void StartRead(const QString& strService, const QString& strKey, ReadDone fnDone) = 0;

protected:
    ~CKeychainJobs() = default;
};

// The module's one entry: its jobs, alive as long as the module.
#define VELMORA_KEYRING_MODULE_ENTRY "VelmoraKeychainJobs"
extern "C" CKeychainJobs* VelmoraKeychainJobs();
