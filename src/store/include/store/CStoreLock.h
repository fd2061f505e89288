// An exclusive advisory lock on a name, shared by every process of the user:
// one byte, at an offset that the name gives, of a lock file beside the store.
// The kernel releases it when its holder unlocks, closes or dies.
#pragma once

#include <string>

class CStoreLock
{
public:
    CStoreLock() = default;
    ~CStoreLock() { Unlock(); }
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;

    // Takes the lock of strName (compared without regard to ASCII case) in
    // strLockFile, created 0600 when absent, without waiting.
    // ERROR_SUCCESS, ERROR_LOCK_VIOLATION when another holder has it (this
    // object included: a second name is refused until Unlock), or
    // ERROR_ACCESS_DENIED when the file cannot be opened.
    long TryLock(const std::string& strLockFile, const std::string& strName);
    void Unlock();
    bool IsLocked() const { return m_hFile >= 0; }

    // The byte of strName in the lock file.
    static long long OffsetOf(const std::string& strName);

private:
    int m_hFile = -1;  // open while the lock is held
};
