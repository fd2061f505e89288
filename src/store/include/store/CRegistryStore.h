// The per-user store that stands for the registry: one SQLite database of
// keys holding named, typed values, opened once per process and shared.
#pragma once

#include "store/RegTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class CRegistryStore
{
public:
    // Sets where the process's store lives (the program resolves its path
    // once, when it starts; a test names a store of its own) and closes the
    // connection to the store opened before. bOwnFolder: the folder holding
    // the file is the program's own, made private when found open to others
    // (a folder the user named keeps its mode).
    static void SetLocation(const std::string& strPath, bool bOwnFolder = false);
    static const std::string& GetLocation();
    // The process's store at GetLocation(), opened (and created when absent)
    // on first use. Without a location it is not open and GetError() says so.
    static CRegistryStore& Get();
    // Closes the process's connection; the next Get() opens the file again.
    static void CloseConnection();

    bool IsOpen() const { return m_pDb != nullptr; }
    const std::string& GetPath() const { return m_strPath; }
    // Empty while the store works; else one sentence naming the file and the
    // reason it cannot be used (set when opening fails or a write fails).
    const std::string& GetError() const { return m_strError; }
    // Notes that a write of the program did not reach the file (strWhat says
    // what was lost), unless an earlier failure is noted already or another
    // writer held the store.
    void ReportWriteFailure(const std::string& strWhat);
    // Every write that failed so far counts one; the last one's reason
    // (SQLite's words), and whether another writer held the store for longer
    // than the busy timeout (such a failure leaves GetError() alone).
    std::uint64_t WriteFailures() const { return m_nWriteFailures; }
    const std::string& LastWriteFailure() const { return m_strLastWriteFailure; }
    bool LastWriteWasBusy() const { return m_bLastWriteBusy; }
    // How long a statement waits for another writer (ms): 100 by default,
    // for callers on the user-interface thread; tools without one may wait
    // longer. Applies to the open connection and to later ones.
    static void SetBusyTimeout(int nMs);
    // SQLite's memory in the whole process (bytes) above which it gives back
    // its page cache instead of growing it, so that a tool writing a value
    // of many megabytes holds the value's record and little more; 0, the
    // default, for no limit.
    static void SetMemoryLimit(std::int64_t nBytes);

    // Key paths are relative to HKEY_CURRENT_USER, segments separated by '\';
    // empty segments (a leading, doubled or trailing '\') are ignored. Key
    // names compare without regard to ASCII case, as the registry's do.
    static bool NormalizePath(const std::string& strPath, std::string& strNormal);

    long FindKey(const std::string& strNormal, std::int64_t& nKeyId);
    long CreateKey(const std::string& strNormal, std::int64_t& nKeyId);
    // Every key path at or below strNormal, parents before children.
    long ListKeys(const std::string& strNormal, std::vector<std::string>& vecPaths);

    long QueryValue(std::int64_t nKeyId, const std::string& strName, std::uint32_t& nType,
                    std::string& strData);
    // The value holds exactly nType and strData (bSame), compared in place;
    // ERROR_FILE_NOT_FOUND when it is absent.
    long CompareValue(std::int64_t nKeyId, const std::string& strName, std::uint32_t nType,
                      std::string_view strData, bool& bSame);
    // pbCreated, when given, tells whether the value did not exist before.
    // strData is bound without a copy.
    long SetValue(std::int64_t nKeyId, const std::string& strName, std::uint32_t nType,
                  std::string_view strData, bool* pbCreated = nullptr);
    long DeleteValue(std::int64_t nKeyId, const std::string& strName);
    // Every value of the key, whatever its type, gets nType and strData, in
    // one statement; the names stay.
    long SetAllValues(std::int64_t nKeyId, std::uint32_t nType, const std::string& strData);
    // Deletes, in one statement, every REG_SZ value of the key whose text
    // (its data up to the first zero byte) is strText, which holds no zero.
    long DeleteStringValues(std::int64_t nKeyId, const std::string& strText);
    // Value names in byte order: the first one, the first after strAfter, or
    // the one at nIndex (a scan; the cursor of CRegKey avoids it in walks).
    long FirstValueName(std::int64_t nKeyId, std::string& strName);
    long NextValueName(std::int64_t nKeyId, const std::string& strAfter, std::string& strName);
    long ValueNameAt(std::int64_t nKeyId, std::uint64_t nIndex, std::string& strName);
    bool ValueExists(std::int64_t nKeyId, const std::string& strName);
    // Every value of the key, in one query, handed to fnValue (name, type,
    // data; valid during the call only) in byte order of the names; fnValue
    // must not use the store.
    using ValueVisitor = std::function<void(std::string_view, std::uint32_t, std::string_view)>;
    long ForEachValue(std::int64_t nKeyId, const ValueVisitor& fnValue);
    // A number that changes whenever another connection (another copy of the
    // program, a tool) has committed to the file since the last reading;
    // -1 when the store is not open.
    std::int64_t DataVersion();
    // Gives back the memory of the connection's page cache (after a large
    // read, so that a long-running program returns to its size).
    void ReleaseMemory();

    // Transactions nest; only the outermost one reaches SQLite (BEGIN
    // IMMEDIATE, so that a writer waits for another instead of failing).
    long Begin();
    long Commit();
    void Rollback();

    ~CRegistryStore();
    CRegistryStore(const CRegistryStore&) = delete;
    CRegistryStore& operator=(const CRegistryStore&) = delete;

private:
    CRegistryStore() = default;
    // Opening, in steps that each return false after Fail().
    void Open(const std::string& strPath);
    bool PrepareFile();
    bool Connect();
    bool Inspect(bool& bFresh);
    bool SetUp(bool bFresh);
    // Takes group and other permissions from the store, its -wal and -shm
    // files and the program's own folder.
    void MakePrivate();
    int QueryText(const char* pszSql, std::string& strText);
    void Close();
    bool Fail(const std::string& strReason);
    long WriteFailed(int nResult);
    bool Exec(const char* pszSql);
    sqlite3_stmt* Prepare(int nSlot, const char* pszSql);
    // Runs a prepared statement without bindings or rows (BEGIN, COMMIT,
    // ROLLBACK); SQLITE_OK when it finished.
    int Control(int nSlot, const char* pszSql);
    void RollbackNow();

    enum
    {
        SQL_FIND_KEY,
        SQL_INSERT_KEY,
        SQL_LIST_KEYS,
        SQL_QUERY_VALUE,
        SQL_SET_VALUE,
        SQL_DELETE_VALUE,
        SQL_SET_ALL,
        SQL_DELETE_STRINGS,
        SQL_NEXT_NAME,
        SQL_NAME_AT,
        SQL_ALL_VALUES,
        SQL_DATA_VERSION,
        SQL_BEGIN,
        SQL_COMMIT,
        SQL_ROLLBACK,
        SQL_COUNT
    };

    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pStatements[SQL_COUNT] = {};
    std::string m_strPath;
    std::string m_strError;
    bool m_bWalExisted = false;  // the -wal and -shm files were there before we opened
    bool m_bShmExisted = false;
    int m_nDepth = 0;
    bool m_bRollbackOnly = false;
    std::uint64_t m_nWriteFailures = 0;
    std::string m_strLastWriteFailure;
    bool m_bLastWriteBusy = false;
};

// A transaction over the store for the scope of one operation; rolls back
// unless Commit() was called.
class CStoreTransaction
{
public:
    CStoreTransaction() : m_bActive(CRegistryStore::Get().Begin() == ERROR_SUCCESS) {}
    ~CStoreTransaction()
    {
        if (m_bActive)
            CRegistryStore::Get().Rollback();
    }
    CStoreTransaction(const CStoreTransaction&) = delete;
    CStoreTransaction& operator=(const CStoreTransaction&) = delete;

    // False when the transaction could not begin (the store is busy or
    // cannot be written): nothing should be written then.
    bool IsActive() const { return m_bActive; }

    long Commit()
    {
        if (!m_bActive)
            return ERROR_BADDB;
        m_bActive = false;
        return CRegistryStore::Get().Commit();
    }

private:
    bool m_bActive;
};
