#include "settings/CSeenRegister.h"

#include "settings/StoredValues.h"

#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string_view>
#include <vector>

namespace
{
// The register's data: "1" seen in the current check (or the last one before
// the marks were reset), "0" not seen since the reset.
const char* const MARK_SEEN = "1";
const char* const MARK_UNSEEN = "0";

// From this many entries a check gives its memory back when it ends.
constexpr std::size_t LARGE_REGISTER_ENTRIES = 10000;

// What the check's working set knows of an id.
constexpr std::uint8_t ENTRY_HELD = 0x01;      // in the register at the reset
constexpr std::uint8_t ENTRY_KNOWN = 0x02;     // ... with a text that is not empty
constexpr std::uint8_t ENTRY_MARKED = 0x04;    // reported in this check
constexpr std::uint8_t ENTRY_SEEN_NOW = 0x08;  // holds exactly "1" at the commit
}  // namespace

CSeenRegister::CSeenRegister(const std::string& strServer, const std::string& strAccount)
    : m_strServer(strServer),
      m_strAccount(strAccount),
      m_strKeyPath(StoredValues::RegisterKeyPath(strServer, strAccount))
{
}

CSeenRegister::~CSeenRegister() = default;

void CSeenRegister::Reset()
{
    Discard();
    m_bMarksOpen = true;
    CRegKey key;
    m_bRegisterNew = key.Open(m_strKeyPath) != ERROR_SUCCESS;
    if (m_bRegisterNew)
        return;
    // Taken before the read: a commit of another copy between the two makes
    // the commit below read again.
    m_nReadVersion = CRegistryStore::Get().DataVersion();
    m_mapMarks.reserve(m_nLastRegisterSize);
    const std::string_view strSeen(MARK_SEEN, 2);
    key.ForEachValue([&](std::string_view strName, std::uint32_t nType, std::string_view strData) {
        // Only a text that is not empty makes an id known.
        std::uint8_t nFlags = ENTRY_HELD;
        if (nType == REG_SZ && !strData.empty() && strData[0] != '\0')
            nFlags |= ENTRY_KNOWN;
        if (nType == REG_SZ && strData == strSeen)
            nFlags |= ENTRY_SEEN_NOW;
        m_mapMarks.emplace(strName, nFlags);
    });
}

bool CSeenRegister::MarkSeen(const std::string& strUid)
{
    const auto [it, bInserted] = m_mapMarks.try_emplace(strUid, std::uint8_t{0});
    const std::uint8_t nFlags = it->second;
    it->second = static_cast<std::uint8_t>(nFlags | ENTRY_MARKED);
    return (nFlags & (ENTRY_KNOWN | ENTRY_MARKED)) == 0 && !m_bRegisterNew;
}

void CSeenRegister::PurgeUnseen()
{
    m_bPurge = true;
}

long CSeenRegister::CommitMarks()
{
    if (!m_bMarksOpen)
        return ERROR_SUCCESS;
    long nError = ERROR_SUCCESS;
    {
        CStoreTransaction transaction;
        CRegKey key;
        // Not a single write outside the transaction: all or nothing.
        nError = transaction.IsActive() ? key.Create(m_strKeyPath) : ERROR_BADDB;
        if (nError == ERROR_SUCCESS && !m_bPurge)
        {
            // Every entry "0" in one statement, then the marks.
            nError = key.SetAllStrings(MARK_UNSEEN);
            for (auto it = m_mapMarks.begin(); nError == ERROR_SUCCESS && it != m_mapMarks.end(); ++it)
                if ((it->second & ENTRY_MARKED) != 0)
                    nError = key.SetString(it->first, MARK_SEEN);
        }
        else if (nError == ERROR_SUCCESS)
        {
            // The register becomes the marked ids, all "1": the entries held
            // at the reset and not marked go, and only values that change are
            // written. When another copy of the program has written since the
            // read, the key is read again inside the transaction: what it
            // added stays, a mark it removed is written again.
            if (m_bRegisterNew || CRegistryStore::Get().DataVersion() != m_nReadVersion)
            {
                for (auto& entry : m_mapMarks)
                    entry.second = static_cast<std::uint8_t>(entry.second & ~ENTRY_SEEN_NOW);
                const std::string_view strSeen(MARK_SEEN, 2);
                nError = key.ForEachValue([&](std::string_view strName, std::uint32_t nType, std::string_view strData) {
                    if (nType != REG_SZ || strData != strSeen)
                        return;
                    if (auto it = m_mapMarks.find(std::string(strName)); it != m_mapMarks.end())
                        it->second = static_cast<std::uint8_t>(it->second | ENTRY_SEEN_NOW);
                });
            }
            // In the names' order, which is the store's: the writes then
            // walk its pages once.
            std::vector<const std::pair<const std::string, std::uint8_t>*> vecWrites;
            for (const auto& entry : m_mapMarks)
            {
                const std::uint8_t nFlags = entry.second;
                if ((nFlags & ENTRY_MARKED) != 0 ? (nFlags & ENTRY_SEEN_NOW) == 0 : (nFlags & ENTRY_HELD) != 0)
                    vecWrites.push_back(&entry);
            }
            std::sort(vecWrites.begin(), vecWrites.end(),
                      [](const auto* pA, const auto* pB) { return pA->first < pB->first; });
            for (auto it = vecWrites.begin(); nError == ERROR_SUCCESS && it != vecWrites.end(); ++it)
            {
                if (((*it)->second & ENTRY_MARKED) != 0)
                {
                    nError = key.SetString((*it)->first, MARK_SEEN);
                    continue;
                }
                const long nDeleted = key.DeleteValue((*it)->first);
                if (nDeleted != ERROR_FILE_NOT_FOUND)
                    nError = nDeleted;
            }
        }
        if (nError == ERROR_SUCCESS)
            nError = transaction.Commit();
    }
    m_nLastRegisterSize = m_mapMarks.size();
    Discard();
    return nError;
}

void CSeenRegister::Discard()
{
    // Swapped out, not cleared: the table's memory goes back with it.
    const bool bLarge = m_mapMarks.size() >= LARGE_REGISTER_ENTRIES;
    std::unordered_map<std::string, std::uint8_t>().swap(m_mapMarks);
    m_bMarksOpen = false;
    m_bPurge = false;
    if (bLarge)
    {
        // A large register leaves the program as small as it was before the
        // check: the store's page cache and the heap's freed pages go back.
        CRegistryStore::Get().ReleaseMemory();
#ifdef __GLIBC__
        ::malloc_trim(0);
#endif
    }
}

long CSeenRegister::TryLock()
{
    if (m_lock.IsLocked())
        return ERROR_SUCCESS;
    const std::string strStore = CRegistryStore::Get().GetPath();
    if (strStore.empty())
        return ERROR_SUCCESS;
    const long nResult = m_lock.TryLock(strStore + ".lock", m_strKeyPath);
    // A folder where no lock file can be made holds no store another check
    // could share either.
    return nResult == ERROR_ACCESS_DENIED ? ERROR_SUCCESS : nResult;
}

ISeenRegister::ELock CSeenRegister::Lock()
{
    return TryLock() == ERROR_LOCK_VIOLATION ? ELock::Busy : ELock::Taken;
}

bool CSeenRegister::Commit(std::string& strError)
{
    if (CommitMarks() == ERROR_SUCCESS)
        return true;
    strError = CRegistryStore::Get().LastWriteFailure();
    if (strError.empty())
        strError = CRegistryStore::Get().GetError();
    return false;
}

void CSeenRegister::Unlock()
{
    m_lock.Unlock();
}

