/*
 * Keeps a registry's keys and values in one SQLite file and answers in Windows error codes. The
 * process has a single store: the first Get opens it by checking the file, connecting, inspecting,
 * tightening modes and setting up, in that order. A step that refuses the file drops the
 * connection, after which Prepare gives null and the calls built on it return ERROR_BADDB. Reads
 * and writes run through statements cached by slot. Failed writes meet in WriteFailed, which also
 * dooms an open transaction, and transactions nest by a depth count in which only the outermost
 * level commits.
 */
#include "store/CRegistryStore.h"

#include "core/CProgramNames.h"
#include "store/CStoreStatement.h"
#include "core/CTrace.h"
#include "core/UserPaths.h"
#include "text/AsciiText.h"
#include "core/CTranslation.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The store's texts for the user, in English here and in the user's language
// once looked up.
constexpr const char* TEXT_CONTEXT = "CRegistryStore";

std::string Text(const char* pszText)
{
    return CTranslation::Translate(TEXT_CONTEXT, pszText);
}

// The text is looked up with its %1 still in place and filled in afterwards, so one translation
// serves every argument.
std::string Text(const char* pszText, std::string_view strArgument)
{
    return FormatText(CTranslation::Translate(TEXT_CONTEXT, pszText), {strArgument});
}
}  // namespace

namespace
{
// "Vlmr": marks a database as one of these stores; user_version is its schema.
constexpr int STORE_APPLICATION_ID = 0x566C6D72;
// SetUp stamps it on a fresh file and Inspect refuses a file with a higher number. The schema runs
// for fresh files only, so raising the number does not alter the tables of stores that exist.
constexpr int STORE_SCHEMA_VERSION = 1;
// How long a statement waits for another writer by default: the program
// calls the store on its user-interface thread, which may not freeze.
constexpr int STORE_BUSY_TIMEOUT_MS = 100;
// Kept outside the store so that a timeout set before the first Get still reaches the connection
// when Connect makes it.
int s_nBusyTimeoutMs = STORE_BUSY_TIMEOUT_MS;

// NOCASE makes key paths unique and found without regard to ASCII case, while value names are
// compared byte for byte. The primary key of vals also keeps the values of one key in name order,
// which the walks by name rely on.
const char* const s_pszSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " path TEXT NOT NULL UNIQUE COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL REFERENCES keys(id),"
    " name BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, name)) WITHOUT ROWID;";

// One value's type and data, for QueryValue and CompareValue.
const char* const s_pszQueryValue = "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2";

// Built on first use and destroyed at exit, when the store's destructor closes the connection.
std::unique_ptr<CRegistryStore>& Instance()
{
    static std::unique_ptr<CRegistryStore> s_pStore;
    return s_pStore;
}

// Where the process's store lives, and whether its folder is the program's
// own; set by SetLocation only.
std::string& Location()
{
    static std::string s_strLocation;
    return s_strLocation;
}

bool& OwnFolder()
{
    static bool s_bOwnFolder = false;
    return s_bOwnFolder;
}

// Takes the step of a statement whose row is one value name.
long StepName(CStoreStatement& statement, int nResult, std::string& strName)
{
    if (nResult == SQLITE_ROW)
    {
        strName = statement.Bytes(0);
        return ERROR_SUCCESS;
    }
    return nResult == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : ERROR_BADDB;
}
}

// Drops the current store, so a reference obtained from Get earlier must not be used afterwards.
// Nothing is opened here: the next Get does that at the new path.
void CRegistryStore::SetLocation(const std::string& strPath, bool bOwnFolder)
{
    OwnFolder() = bOwnFolder;
    Instance().reset();
    Location() = strPath;
}

const std::string& CRegistryStore::GetLocation()
{
    return Location();
}

// A store that could not be opened stays in place with its error, and later calls get that same
// object without a new try. SetLocation or CloseConnection must discard it first.
CRegistryStore& CRegistryStore::Get()
{
    std::unique_ptr<CRegistryStore>& pStore = Instance();
    if (!pStore)
    {
        pStore.reset(new CRegistryStore());
        pStore->Open(Location());
    }
    return *pStore;
}

void CRegistryStore::CloseConnection()
{
    Instance().reset();
}

// Drops empty segments and keeps the case: "\Software\\Velmora\" becomes "Software\Velmora". A
// path of nothing but backslashes gives an empty result and still succeeds; a zero byte is
// refused. The other methods expect paths in this form, since they compare them as plain text.
bool CRegistryStore::NormalizePath(const std::string& strPath, std::string& strNormal)
{
    strNormal.clear();
    if (strPath.find('\0') != std::string::npos)
        return false;
    std::size_t nStart = 0;
    // The last segment sets nEnd to the size, so nStart ends one past it and stops the loop. For
    // "a\b", of size 3, nStart goes 0, 2, 4.
    while (nStart <= strPath.size())
    {
        std::size_t nEnd = strPath.find('\\', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        if (nEnd > nStart)
        {
            if (!strNormal.empty())
                strNormal += '\\';
            strNormal.append(strPath, nStart, nEnd - nStart);
        }
        nStart = nEnd + 1;
    }
    return true;
}

// Returns false in every case, so that an opening step can return it directly. It runs only while
// the store is being opened, before any statement is cached, so there is nothing to finalize
// before the connection closes.
bool CRegistryStore::Fail(const std::string& strReason)
{
    m_strError = FormatText(Text(QT_TRANSLATE_NOOP("CRegistryStore", "The settings store \"%1\" cannot be used: %2.")),
                            {m_strPath, strReason});
    CTrace::Write("store", m_strError);
    if (m_pDb != nullptr)
    {
        // Leave a file we refuse exactly as it was: no checkpoint on close.
        sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
        // Reading a file marked for WAL made its -wal and -shm files; remove
        // them again when they are ours (absent before) and hold nothing.
        struct stat st{};
        const std::string strWal = m_strPath + "-wal";
        // A -wal file with bytes in it may hold commits that have not reached the main file, so it
        // stays, and its -shm file with it.
        if (!m_bWalExisted && ::stat(strWal.c_str(), &st) == 0 && st.st_size == 0)
        {
            ::unlink(strWal.c_str());
            if (!m_bShmExisted)
                ::unlink((m_strPath + "-shm").c_str());
        }
    }
    return false;
}

bool CRegistryStore::Exec(const char* pszSql)
{
    return sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void CRegistryStore::Open(const std::string& strPath)
{
    m_strPath = strPath;
    m_strError.clear();
    m_nDepth = 0;
    m_bRollbackOnly = false;
    bool bFresh = false;
    // The order matters. Modes are tightened only after Inspect has accepted the file, and before
    // SetUp, because switching to WAL can create files that take over the main file's mode. The
    // comma discards MakePrivate's missing result and leaves SetUp's as the condition.
    if (PrepareFile() && Connect() && Inspect(bFresh) && (MakePrivate(), SetUp(bFresh)))
        CTrace::Write("store", "opened " + m_strPath);
}

void CRegistryStore::MakePrivate()
{
    // Only once the file is known to be a store of ours: a file of someone
    // else's is never changed, not even its mode. chmod follows a symlink to
    // the file itself, and SQLite keeps the -wal and -shm files beside the
    // file a symlink leads to.
    auto fnPrivate = [](const std::string& strPath, mode_t nMask) {
        struct stat st{};
        if (::stat(strPath.c_str(), &st) != 0 || (st.st_mode & 077) == 0)
            return;
        // Keeps the owner's bits and clears the rest: a file of 0644 becomes 0600, a folder of
        // 0755 becomes 0700. A failure is only traced and the store opens all the same.
        const mode_t nMode = st.st_mode & nMask;
        if (::chmod(strPath.c_str(), nMode) == 0)
            CTrace::Write("store", "made " + strPath + " private");
        else
            CTrace::Write("store", "cannot make " + strPath + " private: " + std::strerror(errno));
    };
    fnPrivate(m_strPath, 0700);
    char* pszReal = ::realpath(m_strPath.c_str(), nullptr);
    // If the path cannot be resolved, the given one stands in and the second round finds the same
    // files.
    const std::string strReal = pszReal != nullptr ? pszReal : m_strPath;
    std::free(pszReal);
    for (const std::string& strBase : {m_strPath, strReal})
    {
        fnPrivate(strBase + "-wal", 0700);
        fnPrivate(strBase + "-shm", 0700);
    }
    // The program's own folder; a folder the user named is his.
    const std::size_t nSlash = m_strPath.rfind('/');
    // A slash at position 0 means the file lies in the root folder, whose mode is left alone.
    if (OwnFolder() && nSlash != std::string::npos && nSlash > 0)
        fnPrivate(m_strPath.substr(0, nSlash), 0700);
}

bool CRegistryStore::PrepareFile()
{
    if (m_strPath.empty())
        return Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore",
                                           "no folder for it is known (neither XDG_CONFIG_HOME nor HOME names one)")));
    std::string strReason;
    const std::size_t nSlash = m_strPath.rfind('/');
    if (nSlash != std::string::npos && nSlash > 0 && !MakePrivateFolders(m_strPath.substr(0, nSlash), strReason))
        return Fail(strReason);
    // Create the file ourselves so that it is private from the start; SQLite
    // gives its -wal and -shm files the same mode.
    struct stat st{};
    // stat follows a symlink, so a link to a regular file is accepted too. Fail returns false,
    // which makes it the result for anything else.
    if (::stat(m_strPath.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) || Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore", "it is not a regular file")));
    // O_EXCL lets only one process create the file. If another one did so since the stat, EEXIST
    // arrives and counts as success, because the file is there. The empty file is a valid new
    // database to SQLite.
    const int hFile = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (hFile < 0 && errno != EEXIST)
        return Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore", "it cannot be created (%1)"), std::strerror(errno)));
    if (hFile >= 0)
        ::close(hFile);
    return true;
}

bool CRegistryStore::Connect()
{
    // Must be noted before SQLite touches the file, since it may create both files itself. Fail
    // removes only those that were absent here.
    m_bWalExisted = ::access((m_strPath + "-wal").c_str(), F_OK) == 0;
    m_bShmExisted = ::access((m_strPath + "-shm").c_str(), F_OK) == 0;
    // Without the CREATE flag SQLite cannot make the file, so it always comes from PrepareFile
    // with mode 0600. A failed open normally still yields a handle that carries the message; Fail
    // closes it.
    if (sqlite3_open_v2(m_strPath.c_str(), &m_pDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return Fail(m_pDb != nullptr ? std::string(sqlite3_errmsg(m_pDb))
                                   : Text(QT_TRANSLATE_NOOP("CRegistryStore", "out of memory")));
    // From here on results may carry detail above the low byte, which is why they are masked with
    // 0xFF before being compared with a primary code.
    sqlite3_extended_result_codes(m_pDb, 1);
    sqlite3_busy_timeout(m_pDb, s_nBusyTimeoutMs);
    // SQLite falls back to reading when the file cannot be written.
    return sqlite3_db_readonly(m_pDb, "main") != 1 ||
           Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore", "it cannot be written")));
}

// Gives the first column of the first row and the result of the last step. SQLITE_ROW is therefore
// the success, and with any other result strText is left as it was.
int CRegistryStore::QueryText(const char* pszSql, std::string& strText)
{
    sqlite3_stmt* pStmt = nullptr;
    int nResult = sqlite3_prepare_v2(m_pDb, pszSql, -1, &pStmt, nullptr);
    if (nResult == SQLITE_OK)
        nResult = sqlite3_step(pStmt);
    if (nResult == SQLITE_ROW)
    {
        const unsigned char* pszText = sqlite3_column_text(pStmt, 0);
        // Copied before the finalize below, which frees the text SQLite lent. A NULL column
        // becomes an empty string.
        strText = pszText != nullptr ? reinterpret_cast<const char*>(pszText) : "";
    }
    sqlite3_finalize(pStmt);
    return nResult;
}

bool CRegistryStore::Inspect(bool& bFresh)
{
    // Look before writing anything: a file that is not ours, or damaged, is
    // refused untouched.
    std::string strHeader;
    // Yields one line of three numbers, "0 0 0" for an empty file. The last one counts every
    // schema entry, indexes included.
    const int nResult = QueryText("SELECT (SELECT application_id FROM pragma_application_id) || ' ' ||"
                                  " (SELECT user_version FROM pragma_user_version) || ' ' ||"
                                  " (SELECT count(*) FROM sqlite_schema)",
                                  strHeader);
    if (nResult != SQLITE_ROW)
    {
        // The mask strips the detail: SQLITE_CORRUPT_INDEX is 779, and 779 & 0xFF is 11,
        // SQLITE_CORRUPT.
        if ((nResult & 0xFF) == SQLITE_NOTADB)
            return Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore", "it is not a database")));
        if ((nResult & 0xFF) == SQLITE_CORRUPT)
            return Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore", "it is damaged")));
        return Fail(sqlite3_errstr(nResult));
    }
    long long nApplicationId = 0;
    int nVersion = 0;
    int nTables = 0;
    std::sscanf(strHeader.c_str(), "%lld %d %d", &nApplicationId, &nVersion, &nTables);
    // All three must be zero. A database of another program that never set an id still has tables,
    // so it is not taken for a fresh file and is refused below.
    bFresh = nApplicationId == 0 && nVersion == 0 && nTables == 0;
    if (bFresh)
        return true;
    if (nApplicationId != STORE_APPLICATION_ID)
        return Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore", "it is a database of another program")));
    if (nVersion > STORE_SCHEMA_VERSION)
        return Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore", "it was written by a newer version of %1"),
                         CProgramNames::Get().strName));
    std::string strCheck;
    if (QueryText("PRAGMA quick_check(1)", strCheck) != SQLITE_ROW || strCheck != "ok")
        return Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore", "it is damaged")));
    return true;
}

bool CRegistryStore::SetUp(bool bFresh)
{
    std::string strMode;
    // SQLite reports the mode now in force rather than an error when it cannot switch, so the
    // answer itself has to be compared.
    if (QueryText("PRAGMA journal_mode=WAL", strMode) != SQLITE_ROW || strMode != "wal")
        return Fail(
            Text(QT_TRANSLATE_NOOP("CRegistryStore", "its journal cannot be set up (%1)"), sqlite3_errmsg(m_pDb)));
    // In WAL mode NORMAL keeps every commit across a crash of the program;
    // only a power failure may lose the last ones, never the file.
    Exec("PRAGMA synchronous=NORMAL");
    // WAL mode is recorded in the file, but synchronous belongs to the connection and is therefore
    // set above for existing stores as well.
    if (!bFresh)
        return true;
    // Two copies starting on a new file both get here: the statements are
    // idempotent and one transaction makes the tables and marks the file.
    const std::string strSetup = std::string("BEGIN IMMEDIATE;") + s_pszSchema +
                                 "PRAGMA application_id=" + std::to_string(STORE_APPLICATION_ID) +
                                 ";PRAGMA user_version=" + std::to_string(STORE_SCHEMA_VERSION) + ";COMMIT;";
    if (Exec(strSetup.c_str()))
        return true;
    // Copied first, because the ROLLBACK replaces the connection's message. If it was BEGIN that
    // failed, there is nothing to roll back and that result is ignored.
    const std::string strMessage = sqlite3_errmsg(m_pDb);
    Exec("ROLLBACK");
    return Fail(Text(QT_TRANSLATE_NOOP("CRegistryStore", "its tables cannot be created (%1)"), strMessage));
}

// Statements go before the connection: sqlite3_close_v2 would otherwise keep it alive until the
// last one is finalized. A transaction still open is rolled back by the close.
void CRegistryStore::Close()
{
    for (sqlite3_stmt*& pStmt : m_pStatements)
    {
        sqlite3_finalize(pStmt);
        pStmt = nullptr;
    }
    if (m_pDb != nullptr)
    {
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
    }
}

CRegistryStore::~CRegistryStore()
{
    Close();
}

// Each slot is compiled once and then reused, so pszSql counts only on the first call and a slot
// must be given the same text everywhere. The statement belongs to the slot until Close; callers
// must not finalize it. Null means no open store or a failed compile, which leaves the slot empty
// for another try.
sqlite3_stmt* CRegistryStore::Prepare(int nSlot, const char* pszSql)
{
    if (m_pDb == nullptr)
        return nullptr;
    if (m_pStatements[nSlot] == nullptr &&
        sqlite3_prepare_v3(m_pDb, pszSql, -1, SQLITE_PREPARE_PERSISTENT, &m_pStatements[nSlot], nullptr) !=
            SQLITE_OK)
    {
        CTrace::Write("store", std::string("prepare failed: ") + sqlite3_errmsg(m_pDb));
        return nullptr;
    }
    return m_pStatements[nSlot];
}

// Takes effect at once on an open connection and does not open one. Zero or less means that a
// locked store fails without waiting.
void CRegistryStore::SetBusyTimeout(int nMs)
{
    s_nBusyTimeoutMs = nMs > 0 ? nMs : 0;
    if (Instance() && Instance()->m_pDb != nullptr)
        sqlite3_busy_timeout(Instance()->m_pDb, s_nBusyTimeoutMs);
}

void CRegistryStore::SetMemoryLimit(std::int64_t nBytes)
{
    // The limit holds for all of SQLite in the process, not for this connection alone. Zero means
    // no limit; a negative number would only query it, hence the clamp.
    sqlite3_soft_heap_limit64(nBytes > 0 ? nBytes : 0);
}

// Call it right after the failing step, while the connection still holds that step's message. The
// latest failure is kept in m_strLastWriteFailure, whereas m_strError keeps the first lasting one.
long CRegistryStore::WriteFailed(int nResult)
{
    const std::string strMessage = sqlite3_errmsg(m_pDb);
    CTrace::Write("store", "write failed: " + strMessage);
    ++m_nWriteFailures;
    m_strLastWriteFailure = strMessage;
    // Another writer for longer than the busy timeout is no fault of the
    // file: the caller may try again.
    m_bLastWriteBusy = (nResult & 0xFF) == SQLITE_BUSY || (nResult & 0xFF) == SQLITE_LOCKED;
    if (m_strError.empty() && !m_bLastWriteBusy)
        m_strError =
            FormatText(Text(QT_TRANSLATE_NOOP("CRegistryStore", "The settings store \"%1\" cannot be written: %2.")),
                       {m_strPath, strMessage});
    // One failed write dooms the whole transaction, so that Commit cannot keep half of it. At
    // depth 0, as after a failed BEGIN, there is nothing to mark.
    if (m_nDepth > 0)
        m_bRollbackOnly = true;
    return (nResult & 0xFF) == SQLITE_READONLY ? ERROR_ACCESS_DENIED : ERROR_BADDB;
}

void CRegistryStore::ReportWriteFailure(const std::string& strWhat)
{
    CTrace::Write("store", "not written: " + strWhat);
    // A store another writer held is no fault of the file (see WriteFailed).
    if (m_strError.empty() && !m_bLastWriteBusy)
        m_strError = FormatText(Text(QT_TRANSLATE_NOOP("CRegistryStore", "The settings store \"%1\" cannot be written: %2.")),
                                {m_strPath, strWhat});
}

// nKeyId is set only when the key is found. The column's collation lets "software\velmora" find
// "Software\Velmora".
long CRegistryStore::FindKey(const std::string& strNormal, std::int64_t& nKeyId)
{
    CStoreStatement statement(Prepare(SQL_FIND_KEY, "SELECT id FROM keys WHERE path = ?1"));
    if (!statement.IsReady())
        return ERROR_BADDB;
    const int nResult = statement.Run(CStoreText{strNormal});
    if (nResult == SQLITE_ROW)
    {
        nKeyId = statement.Int(0);
        return ERROR_SUCCESS;
    }
    return nResult == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ERROR_BADDB;
}

long CRegistryStore::CreateKey(const std::string& strNormal, std::int64_t& nKeyId)
{
    // Looking first spares an existing key the write lock, and a failed read is returned as it is
    // instead of leading to an insert.
    const long nFound = FindKey(strNormal, nKeyId);
    if (nFound != ERROR_FILE_NOT_FOUND)
        return nFound;
    if (strNormal.empty())
        return ERROR_INVALID_PARAMETER;
    // Every missing key along the path, in one transaction.
    const long nBegin = Begin();
    if (nBegin != ERROR_SUCCESS)
        return nBegin;
    sqlite3_stmt* pInsert = Prepare(SQL_INSERT_KEY, "INSERT OR IGNORE INTO keys(path) VALUES(?1)");
    long nError = pInsert == nullptr ? ERROR_BADDB : ERROR_SUCCESS;
    for (std::size_t nPos = 0; nError == ERROR_SUCCESS && nPos != std::string::npos;)
    {
        // Walks from the top key down: for "Software\Velmora\Main" nPos becomes 8, 16 and then
        // npos, inserting "Software", "Software\Velmora" and the whole path. Parents already there
        // are ignored by the insert.
        nPos = strNormal.find('\\', nPos + 1);
        CStoreStatement statement(pInsert);
        const int nResult = statement.Run(CStoreText{nPos == std::string::npos ? strNormal : strNormal.substr(0, nPos)});
        if (nResult != SQLITE_DONE)
            nError = WriteFailed(nResult);
    }
    // The id is looked up rather than taken from the insert, since another process may have added
    // the key after the first search, in which case the insert did nothing.
    if (nError == ERROR_SUCCESS)
        nError = FindKey(strNormal, nKeyId);
    if (nError != ERROR_SUCCESS)
    {
        Rollback();
        return nError;
    }
    // Inside an outer transaction this only lowers the depth, and the key lasts only if the
    // outermost Commit succeeds.
    return Commit();
}

// Lists the key itself and everything below it, or all keys for an empty path. After a failed read
// the paths gathered so far stay in vecPaths, so the result must be checked.
long CRegistryStore::ListKeys(const std::string& strNormal, std::vector<std::string>& vecPaths)
{
    vecPaths.clear();
    CStoreStatement statement(Prepare(SQL_LIST_KEYS, "SELECT path FROM keys"));
    if (!statement.IsReady())
        return ERROR_BADDB;
    int nResult;
    while ((nResult = statement.Step()) == SQLITE_ROW)
    {
        std::string strPath = statement.Bytes(0);
        // The prefix must end at a segment border: "Software\Vel" does not take in
        // "Software\Velmora", because an "m" follows it and not a backslash.
        const bool bBelow = strNormal.empty() ||
                            (StartsWithNoCase(strPath, strNormal) &&
                             (strPath.size() == strNormal.size() || strPath[strNormal.size()] == '\\'));
        if (bBelow)
            vecPaths.push_back(std::move(strPath));
    }
    // Segment by segment, so that a key comes before its children and the
    // children of one key stay together.
    std::sort(vecPaths.begin(), vecPaths.end(), [](const std::string& strA, const std::string& strB) {
        // Compared as unsigned bytes, so that UTF-8 bytes above 127 sort after ASCII.
        const auto pA = reinterpret_cast<const unsigned char*>(strA.data());
        const auto pB = reinterpret_cast<const unsigned char*>(strB.data());
        std::size_t n = 0;
        for (; n < strA.size() && n < strB.size(); ++n)
        {
            if (pA[n] == pB[n])
                continue;
            // A backslash ranks below every other byte. By plain byte order "A B" would fall
            // between "A" and "A\B", since a space is 32 and a backslash 92.
            if (pA[n] == '\\')
                return true;
            if (pB[n] == '\\')
                return false;
            return pA[n] < pB[n];
        }
        return strA.size() < strB.size();
    });
    return nResult == SQLITE_DONE ? ERROR_SUCCESS : ERROR_BADDB;
}

long CRegistryStore::QueryValue(std::int64_t nKeyId, const std::string& strName, std::uint32_t& nType,
                                std::string& strData)
{
    CStoreStatement statement(Prepare(SQL_QUERY_VALUE, s_pszQueryValue));
    if (!statement.IsReady())
        return ERROR_BADDB;
    const int nResult = statement.Run(nKeyId, strName);
    if (nResult == SQLITE_ROW)
    {
        nType = static_cast<std::uint32_t>(statement.Int(0));
        strData = statement.Bytes(1);
        return ERROR_SUCCESS;
    }
    return nResult == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ERROR_BADDB;
}

// Compares against the row's own bytes instead of fetching a copy, which matters for large values.
// A missing value returns ERROR_FILE_NOT_FOUND with bSame false.
long CRegistryStore::CompareValue(std::int64_t nKeyId, const std::string& strName, std::uint32_t nType,
                                  std::string_view strData, bool& bSame)
{
    bSame = false;
    CStoreStatement statement(Prepare(SQL_QUERY_VALUE, s_pszQueryValue));
    if (!statement.IsReady())
        return ERROR_BADDB;
    const int nResult = statement.Run(nKeyId, strName);
    if (nResult == SQLITE_ROW)
    {
        bSame = static_cast<std::uint32_t>(statement.Int(0)) == nType && statement.View(1) == strData;
        return ERROR_SUCCESS;
    }
    return nResult == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ERROR_BADDB;
}

bool CRegistryStore::ValueExists(std::int64_t nKeyId, const std::string& strName)
{
    std::uint32_t nType = 0;
    std::string strData;
    return QueryValue(nKeyId, strName, nType, strData) == ERROR_SUCCESS;
}

long CRegistryStore::SetValue(std::int64_t nKeyId, const std::string& strName, std::uint32_t nType,
                              std::string_view strData, bool* pbCreated)
{
    // Has to be asked before the write, after which the value exists in either case. Callers that
    // pass null save the extra read.
    if (pbCreated != nullptr)
        *pbCreated = !ValueExists(nKeyId, strName);
    CStoreStatement statement(
        Prepare(SQL_SET_VALUE, "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                               " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data"));
    if (!statement.IsReady())
        return ERROR_BADDB;
    const int nResult = statement.Run(nKeyId, strName, std::int64_t{nType}, CStoreBytesInPlace{strData});
    return nResult == SQLITE_DONE ? ERROR_SUCCESS : WriteFailed(nResult);
}

long CRegistryStore::DeleteValue(std::int64_t nKeyId, const std::string& strName)
{
    CStoreStatement statement(Prepare(SQL_DELETE_VALUE, "DELETE FROM vals WHERE key = ?1 AND name = ?2"));
    if (!statement.IsReady())
        return ERROR_BADDB;
    const int nResult = statement.Run(nKeyId, strName);
    if (nResult != SQLITE_DONE)
        return WriteFailed(nResult);
    // A DELETE that matches no row also ends in SQLITE_DONE; only the change count tells whether
    // the value was there.
    return sqlite3_changes(m_pDb) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Overwrites type and data of every value under the key and keeps the names. A key without values
// is a success.
long CRegistryStore::SetAllValues(std::int64_t nKeyId, std::uint32_t nType, const std::string& strData)
{
    CStoreStatement statement(Prepare(SQL_SET_ALL, "UPDATE vals SET type = ?2, data = ?3 WHERE key = ?1"));
    if (!statement.IsReady())
        return ERROR_BADDB;
    const int nResult = statement.Run(nKeyId, std::int64_t{nType}, strData);
    return nResult == SQLITE_DONE ? ERROR_SUCCESS : WriteFailed(nResult);
}

// Touches REG_SZ values only, and finding none is a success, unlike in DeleteValue.
long CRegistryStore::DeleteStringValues(std::int64_t nKeyId, const std::string& strText)
{
    if (strText.find('\0') != std::string::npos)
        return ERROR_INVALID_PARAMETER;
    // The text is the whole data, or the data begins with the text and a zero.
    CStoreStatement statement(Prepare(SQL_DELETE_STRINGS,
                                      "DELETE FROM vals WHERE key = ?1 AND type = ?2 AND"
                                      " (CAST(data AS BLOB) = ?3 OR substr(CAST(data AS BLOB), 1, ?5) = ?4)"));
    if (!statement.IsReady())
        return ERROR_BADDB;
    // For "ab" this is three bytes, so data "ab" and "ab", zero, "cd" are deleted while "abc"
    // stays. The casts in the statement make substr count bytes, not characters.
    const std::string strWithZero = strText + '\0';
    const int nResult = statement.Run(nKeyId, std::int64_t{REG_SZ}, strText, strWithZero,
                                      static_cast<std::int64_t>(strWithZero.size()));
    return nResult == SQLITE_DONE ? ERROR_SUCCESS : WriteFailed(nResult);
}

long CRegistryStore::FirstValueName(std::int64_t nKeyId, std::string& strName)
{
    return ValueNameAt(nKeyId, 0, strName);
}

// Searches by name and not by position, so a walk goes on correctly even if strAfter was deleted
// meanwhile. The comparison is strict and would pass over the unnamed value, which is why a walk
// starts with FirstValueName.
long CRegistryStore::NextValueName(std::int64_t nKeyId, const std::string& strAfter, std::string& strName)
{
    CStoreStatement statement(
        Prepare(SQL_NEXT_NAME, "SELECT name FROM vals WHERE key = ?1 AND name > ?2 ORDER BY name LIMIT 1"));
    if (!statement.IsReady())
        return ERROR_BADDB;
    return StepName(statement, statement.Run(nKeyId, strAfter), strName);
}

// Positions shift when values are added or deleted, and SQLite steps over nIndex rows to get
// there, so a long walk is cheaper with NextValueName.
long CRegistryStore::ValueNameAt(std::int64_t nKeyId, std::uint64_t nIndex, std::string& strName)
{
    CStoreStatement statement(
        Prepare(SQL_NAME_AT, "SELECT name FROM vals WHERE key = ?1 ORDER BY name LIMIT 1 OFFSET ?2"));
    if (!statement.IsReady())
        return ERROR_BADDB;
    // A larger index would turn negative in the cast, and SQLite treats a negative OFFSET as 0,
    // which would return the first name instead of the end.
    const auto nOffset = static_cast<std::int64_t>(std::min<std::uint64_t>(nIndex, INT64_MAX));
    return StepName(statement, statement.Run(nKeyId, nOffset), strName);
}

// The views passed to fnValue hold during that call only. The statement is in mid-run then, so the
// visitor must not call ForEachValue itself: it would get the same cached statement. Values
// visited before an error are not taken back.
long CRegistryStore::ForEachValue(std::int64_t nKeyId, const ValueVisitor& fnValue)
{
    CStoreStatement statement(Prepare(SQL_ALL_VALUES, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY name"));
    if (!statement.IsReady())
        return ERROR_BADDB;
    int nResult = statement.Run(nKeyId);
    for (; nResult == SQLITE_ROW; nResult = statement.Step())
        fnValue(statement.View(0), static_cast<std::uint32_t>(statement.Int(1)), statement.View(2));
    return nResult == SQLITE_DONE ? ERROR_SUCCESS : ERROR_BADDB;
}

void CRegistryStore::ReleaseMemory()
{
    if (m_pDb != nullptr)
        sqlite3_db_release_memory(m_pDb);
}

// The number changes when another connection commits, not through this one's own writes. It means
// something only beside an earlier number from the same connection; -1 says it could not be read.
std::int64_t CRegistryStore::DataVersion()
{
    CStoreStatement statement(Prepare(SQL_DATA_VERSION, "PRAGMA data_version"));
    if (!statement.IsReady())
        return -1;
    return statement.Run() == SQLITE_ROW ? statement.Int(0) : -1;
}

int CRegistryStore::Control(int nSlot, const char* pszSql)
{
    sqlite3_stmt* pStmt = Prepare(nSlot, pszSql);
    if (pStmt == nullptr)
    {
        const int nError = sqlite3_errcode(m_pDb);
        // Keeps a missing statement from passing as success when the connection has no error on
        // record.
        return nError == SQLITE_OK ? SQLITE_ERROR : nError;
    }
    const int nResult = sqlite3_step(pStmt);
    // Without the reset the cached statement could not start afresh the next time.
    sqlite3_reset(pStmt);
    return nResult == SQLITE_DONE ? SQLITE_OK : nResult;
}

void CRegistryStore::RollbackNow()
{
    // The result is ignored because SQLite ends the transaction by itself after some errors, such
    // as a full disk, and ROLLBACK then fails with nothing left to undo.
    Control(SQL_ROLLBACK, "ROLLBACK");
}

long CRegistryStore::Begin()
{
    if (m_pDb == nullptr)
        return ERROR_BADDB;
    if (m_nDepth == 0)
    {
        // IMMEDIATE takes the write lock now, so the wait for another writer happens here and not
        // halfway through the changes.
        const int nResult = Control(SQL_BEGIN, "BEGIN IMMEDIATE");
        if (nResult != SQLITE_OK)
            return WriteFailed(nResult);
        m_bRollbackOnly = false;
    }
    // Counted only after success: a Begin that failed must not be paired with a Commit or
    // Rollback.
    ++m_nDepth;
    return ERROR_SUCCESS;
}

long CRegistryStore::Commit()
{
    if (m_pDb == nullptr || m_nDepth == 0)
        return ERROR_BADDB;
    // An inner level writes nothing yet, but already reports failure if the transaction is doomed.
    if (--m_nDepth > 0)
        return m_bRollbackOnly ? ERROR_BADDB : ERROR_SUCCESS;
    if (m_bRollbackOnly)
    {
        RollbackNow();
        return ERROR_BADDB;
    }
    const int nResult = Control(SQL_COMMIT, "COMMIT");
    if (nResult != SQLITE_OK)
    {
        // Before the rollback, which would replace the message. The rollback is needed because a
        // COMMIT that found the store busy leaves the transaction open.
        const long nError = WriteFailed(nResult);
        RollbackNow();
        return nError;
    }
    return ERROR_SUCCESS;
}

// An inner level cannot undo its part alone. After Begin, Begin, Rollback, Commit the depth goes
// 2, 1, 0, and that Commit rolls everything back and returns ERROR_BADDB.
void CRegistryStore::Rollback()
{
    if (m_pDb == nullptr || m_nDepth == 0)
        return;
    m_bRollbackOnly = true;
    if (--m_nDepth == 0)
        RollbackNow();
}
