// The seen-message register of one account as a check uses it: the ids a
// mailbox held at the last completed check, read once when the check starts
// and written back in one transaction before the check reports its result.
// The check core owns it; the sessions mark ids through this interface alone.
#pragma once

#include <string>

class ISeenRegister
{
public:
    enum class ELock
    {
        Taken,  // this check holds the register until Unlock
        Busy,   // another check of the same account holds it
    };

    // One check at a time per account, across every process of the user.
    virtual ELock Lock() = 0;
    virtual void Unlock() = 0;

    // Reads the register and starts the check's marks, every entry unmarked.
    virtual void Reset() = 0;
    // Marks strUid seen in this check; true when it is new: unknown in a
    // register that existed at the reset, and not marked before in this check.
    virtual bool MarkSeen(const std::string& strUid) = 0;
    // The scan completed: the commit drops every entry not marked.
    virtual void PurgeUnseen() = 0;
    // Writes the check's marks in one transaction. False, with the store's
    // reason in strError, when nothing could be written: the register is then
    // as it was before the check.
    virtual bool Commit(std::string& strError) = 0;
    // Ends a check without writing anything.
    virtual void Discard() = 0;

protected:
    ~ISeenRegister() = default;
};
