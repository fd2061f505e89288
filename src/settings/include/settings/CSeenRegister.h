// The seen-message register of one account (a server text as typed and an
// account name) over the per-user store: read once when a check starts,
// marked as the session lists the ids, written back in one transaction.
#pragma once

#include "mail/ISeenRegister.h"
#include "store/CStoreLock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class CSeenRegister : public ISeenRegister
{
public:
    CSeenRegister(const std::string& strServer, const std::string& strAccount);
    ~CSeenRegister();
    CSeenRegister(const CSeenRegister&) = delete;
    CSeenRegister& operator=(const CSeenRegister&) = delete;

    const std::string& Server() const { return m_strServer; }
    const std::string& Account() const { return m_strAccount; }

    // Reads the register in one query and notes whether it exists; starts
    // the check's marks, every entry unmarked ("0").
    void Reset() override;
    // Marks strUid seen in this check; true when the id is new: unknown (or
    // empty) in a register that existed at the reset, and not marked before
    // in this check. Nothing is written yet.
    bool MarkSeen(const std::string& strUid) override;
    // The scan completed: the commit deletes every entry not marked.
    void PurgeUnseen() override;
    // Writes the check in one transaction and ends it: with the purge, the
    // register becomes exactly the marked ids, all "1" (only what changes is
    // written); without it (an empty mailbox), every entry is marked "0" and
    // the marked ids "1". ERROR_SUCCESS, or the store's error: the register
    // is then as it was before the check.
    long CommitMarks();
    // CommitMarks, with the store's reason in strError when it failed.
    bool Commit(std::string& strError) override;
    // Ends a check that did not complete without writing: the register stays
    // as it was before the check.
    void Discard() override;

    // The register for one check alone: an exclusive lock, shared by every
    // process of the user, until Unlock (or the process's end).
    // ERROR_SUCCESS, also when the store has no folder to hold the lock file
    // (nothing to share then); ERROR_LOCK_VIOLATION while another check holds it.
    long TryLock();
    ELock Lock() override;
    void Unlock() override;

private:
    const std::string m_strServer;
    const std::string m_strAccount;
    const std::string m_strKeyPath;  // the register's key (the server sealed)
    bool m_bRegisterNew = false;
    // The check's working set, from Reset to the commit or discard: every id
    // of the register and every id marked, with ENTRY_ flags.
    std::unordered_map<std::string, std::uint8_t> m_mapMarks;
    bool m_bMarksOpen = false;
    bool m_bPurge = false;
    std::int64_t m_nReadVersion = -1;     // the store's data version before the read
    std::size_t m_nLastRegisterSize = 0;  // entries of the last check, to size the next
    CStoreLock m_lock;
};
