// The register over whole checks through CSeenRegister and the store (one read at
// the reset, marks in memory, one transaction at the commit), against a check
// that runs one transaction per id (find the key, read, write, commit), with
// statements prepared once and run directly on SQLite in a database of the
// same schema, in the same run. Phases: reset (the read), mark, purge (with
// the commit). Prints microseconds per id and their ratio; the cost per id
// must stay flat as the register grows.
#include "store/CRegistryStore.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Runs fnWork once, to its end, and returns the wall-clock time it took in seconds; Print turns
// this into microseconds per id.
double Seconds(const std::function<void()>& fnWork)
{
    const auto tStart = Clock::now();
    fnWork();
    return std::chrono::duration<double>(Clock::now() - tStart).count();
}

// UIDL-like ids: 24 characters, in an order unrelated to their sort order.
std::string Id(long nId)
{
    // The first 8 digits are the low 32 bits of a product, which scatters neighbours: Id(1) begins
    // 9E3779B1 and Id(2) begins 3C6EF362, so the second sorts before the first. The last 16 digits
    // are nId itself, so no two ids are equal.
    char szId[32];
    std::snprintf(szId, sizeof szId, "%08lX%016lX", (nId * 2654435761L) & 0xFFFFFFFFL, nId);
    return szId;
}

// The mailbox of the first check, and the second: 1 % deleted (every 100th),
// 1 % new at the end.
void Mailboxes(long nIds, std::vector<std::string>& vecFirst, std::vector<std::string>& vecSecond)
{
    vecFirst.clear();
    vecSecond.clear();
    for (long n = 0; n < nIds; ++n)
    {
        vecFirst.push_back(Id(n));
        // Drops 50, 150, 250 and so on; with 1,000 ids that is 10 of them, the last being 950.
        if (n % 100 != 50)
            vecSecond.push_back(Id(n));
    }
    // With 1,000 ids these are 1000 to 1009, which the first mailbox lacks. Ten go and ten come,
    // so both mailboxes have the same size, and RunRound expects exactly these ten to be counted
    // as new.
    for (long n = nIds; n < nIds + nIds / 100; ++n)
        vecSecond.push_back(Id(n));
}

// Seconds spent in each phase of one check, over all its ids and not yet divided by their number.
struct CTimes
{
    double dReset = 0;
    double dMark = 0;
    double dPurge = 0;

    double Total() const { return dReset + dMark + dPurge; }
};

// Takes the minimum of each phase by itself, so the result can mix phases of different rounds and
// its Total() can be lower than that of any single round.
CTimes Best(const CTimes& a, const CTimes& b)
{
    return {std::min(a.dReset, b.dReset), std::min(a.dMark, b.dMark), std::min(a.dPurge, b.dPurge)};
}

// One round: both checks through the store and directly, on new files.
struct CRound
{
    CTimes first;
    CTimes firstDirect;
    CTimes second;
    CTimes secondDirect;
};

CRound Best(const CRound& a, const CRound& b)
{
    return {Best(a.first, b.first), Best(a.firstDirect, b.firstDirect), Best(a.second, b.second),
            Best(a.secondDirect, b.secondDirect)};
}

// Adds to *pnNew without clearing it, so one counter can run over both checks of a round. The
// phases must run in this order: the reset opens the check, the marks tell which ids are still
// there, and the purge and commit end it.
CTimes VelmoraCheck(CSeenRegister& seen, const std::vector<std::string>& vecIds, long* pnNew)
{
    CTimes times;
    times.dReset = Seconds([&] { seen.Reset(); });
    times.dMark = Seconds([&] {
        for (const std::string& strId : vecIds)
            *pnNew += seen.MarkSeen(strId) ? 1 : 0;
    });
    times.dPurge = Seconds([&] {
        seen.PurgeUnseen();
        seen.CommitMarks();
    });
    return times;
}

// The statements the store runs for each operation, without the store.
class CDirect
{
public:
    // Expects a path without a database: rows left from an earlier round would make ids look known
    // and spoil the count of new ones.
    explicit CDirect(const std::string& strPath)
    {
        sqlite3_open(strPath.c_str(), &m_pDb);
        Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
             "CREATE TABLE keys(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE COLLATE NOCASE);"
             "CREATE TABLE vals(key INTEGER NOT NULL REFERENCES keys(id), name BLOB NOT NULL,"
             " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name)) WITHOUT ROWID;");
        // Statements are prepared after the tables are created because SQLite resolves table and
        // column names when it compiles them.
        m_pFindKey = Prepare("SELECT id FROM keys WHERE path = ?1");
        m_pQuery = Prepare("SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
        m_pSet = Prepare("INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                         " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
        // x'3000' is the character 0 and a zero byte, the "not seen yet" state. Set() later
        // overwrites it with 1 and a zero byte for each id still in the mailbox, and what keeps
        // the 0 is what m_pPurge deletes.
        m_pResetAll = Prepare("UPDATE vals SET type = 1, data = x'3000' WHERE key = ?1");
        // The casts make the comparison one of bytes: in SQLite a text never equals a blob, even
        // when both hold the same characters.
        m_pPurge = Prepare("DELETE FROM vals WHERE key = ?1 AND type = 1 AND"
                           " (CAST(data AS BLOB) = x'30' OR substr(CAST(data AS BLOB), 1, 2) = x'3000')");
        // IMMEDIATE takes the write lock at the start, so the read and the write of an id happen
        // under the same lock.
        m_pBegin = Prepare("BEGIN IMMEDIATE");
        m_pCommit = Prepare("COMMIT");
    }
    ~CDirect()
    {
        // Statements go before the connection, since sqlite3_close refuses to close one that still
        // has unfinalized statements.
        for (sqlite3_stmt* pStmt : {m_pFindKey, m_pQuery, m_pSet, m_pResetAll, m_pPurge, m_pBegin, m_pCommit})
            sqlite3_finalize(pStmt);
        sqlite3_close(m_pDb);
    }

    // Runs one check in the same three phases as VelmoraCheck and adds the new ids to *pnNew. The
    // second call relies on the rows the first one left in the database.
    CTimes Check(const std::vector<std::string>& vecIds, long* pnNew)
    {
        CTimes times;
        times.dReset = Seconds([&] {
            // Must be asked before the insert below. In a register that was just created no id
            // counts as new, so the first check adds 0.
            m_bRegisterNew = FindKey() == 0;
            if (m_bRegisterNew)
                Exec("INSERT OR IGNORE INTO keys(path) VALUES('Software\\Velmora\\server\\account\\mc')");
            // Looks the key up again because after an insert m_nKey still holds the 0 of the
            // failed lookup.
            FindKey();
            Run(m_pResetAll);
        });
        times.dMark = Seconds([&] {
            for (const std::string& strId : vecIds)
            {
                // Each id gets its own transaction with its own key lookup. An id from the
                // previous check reads back as 0 and a zero byte, so it is not new; an absent one
                // reads back empty and is counted, unless the register itself is new.
                Run(m_pBegin);
                FindKey();
                const std::string strOld = Query(strId);
                // The explicit length keeps the zero byte; built from the literal alone, the
                // string would end after the 1.
                Set(strId, std::string("1\0", 2));
                Run(m_pCommit);
                *pnNew += (strOld.empty() || strOld[0] == '\0') && !m_bRegisterNew ? 1 : 0;
            }
        });
        // Deletes the rows the mark phase did not touch: none in the first check, and the 1 %
        // dropped from the mailbox in the second.
        times.dPurge = Seconds([&] {
            FindKey();
            Run(m_pPurge);
        });
        return times;
    }

private:
    void Exec(const char* pszSql) { sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const char* pszSql)
    {
        sqlite3_stmt* pStmt = nullptr;
        sqlite3_prepare_v3(m_pDb, pszSql, -1, SQLITE_PREPARE_PERSISTENT, &pStmt, nullptr);
        return pStmt;
    }
    // Must follow each use, after any column has been copied out. The reset ends the statement's
    // read and allows new bindings; the reset alone would keep the old ones, hence the second
    // call.
    static void Done(sqlite3_stmt* pStmt)
    {
        sqlite3_reset(pStmt);
        sqlite3_clear_bindings(pStmt);
    }
    static void Bind(sqlite3_stmt* pStmt, int nIndex, const std::string& strBytes)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so strBytes may go away before the step.
        // Binding as a blob with a length keeps zero bytes inside the data.
        sqlite3_bind_blob64(pStmt, nIndex, strBytes.data(), strBytes.size(), SQLITE_TRANSIENT);
    }
    static std::string Column(sqlite3_stmt* pStmt, int nColumn)
    {
        const void* pData = sqlite3_column_blob(pStmt, nColumn);
        // SQLite returns a null pointer for an empty blob, which becomes an empty string. The
        // bytes are copied here because the pointer does not outlive the reset in Done.
        return pData == nullptr ? std::string()
                                : std::string(static_cast<const char*>(pData), sqlite3_column_bytes(pStmt, nColumn));
    }
    // Returns the key's row id, or 0 if there is none; ids that SQLite assigns in this table start
    // at 1. Also stores it in m_nKey, which Query, Set and Run bind, so call this before them.
    sqlite3_int64 FindKey()
    {
        // Bound as text, not through Bind, because a blob would not match the TEXT column.
        // SQLITE_STATIC is enough for a literal, which lives as long as the program.
        sqlite3_bind_text(m_pFindKey, 1, "Software\\Velmora\\server\\account\\mc", -1, SQLITE_STATIC);
        const sqlite3_int64 nId = sqlite3_step(m_pFindKey) == SQLITE_ROW ? sqlite3_column_int64(m_pFindKey, 0) : 0;
        Done(m_pFindKey);
        m_nKey = nId;
        return nId;
    }
    std::string Query(const std::string& strName)
    {
        sqlite3_bind_int64(m_pQuery, 1, m_nKey);
        Bind(m_pQuery, 2, strName);
        std::string strData;
        // A missing row and a row of another type both give an empty string, which Check takes as
        // not seen before.
        if (sqlite3_step(m_pQuery) == SQLITE_ROW && sqlite3_column_int(m_pQuery, 0) == 1)
            strData = Column(m_pQuery, 1);
        Done(m_pQuery);
        return strData;
    }
    void Set(const std::string& strName, const std::string& strData)
    {
        sqlite3_bind_int64(m_pSet, 1, m_nKey);
        Bind(m_pSet, 2, strName);
        // The same type that Query and the purge statement ask for; a row with another one would
        // be ignored by both.
        sqlite3_bind_int(m_pSet, 3, 1);
        Bind(m_pSet, 4, strData);
        sqlite3_step(m_pSet);
        Done(m_pSet);
    }
    // A statement without parameters but the key, or none.
    void Run(sqlite3_stmt* pStmt)
    {
        // BEGIN and COMMIT have no parameter, while the reset and the purge take the key as ?1.
        // One step completes each of them, as none returns rows.
        if (sqlite3_bind_parameter_count(pStmt) > 0)
            sqlite3_bind_int64(pStmt, 1, m_nKey);
        sqlite3_step(pStmt);
        Done(pStmt);
    }

    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pFindKey = nullptr;
    sqlite3_stmt* m_pQuery = nullptr;
    sqlite3_stmt* m_pSet = nullptr;
    sqlite3_stmt* m_pResetAll = nullptr;
    sqlite3_stmt* m_pPurge = nullptr;
    sqlite3_stmt* m_pBegin = nullptr;
    sqlite3_stmt* m_pCommit = nullptr;
    sqlite3_int64 m_nKey = 0;
    bool m_bRegisterNew = false;
};

// Runs one round and fills the four times of round. For each mailbox the store goes first and the
// direct statements second, and the first mailbox must precede the second, whose count of new ids
// depends on the rows already there.
bool RunRound(const std::string& strPrefix, const std::vector<std::string>& vecFirst,
              const std::vector<std::string>& vecSecond, CRound& round)
{
    const std::string strStore = strPrefix + "-store.sqlite3";
    CRegistryStore::SetLocation(strStore);
    long nNewVelmora = 0;
    long nNewDirect = 0;
    {
        CSettingsStore().Load();  // the store as the program leaves it at its first run
        CSeenRegister seen("pop.example.com", "bench");
        CDirect direct(strPrefix + "-direct.sqlite3");
        round.first = VelmoraCheck(seen, vecFirst, &nNewVelmora);
        round.firstDirect = direct.Check(vecFirst, &nNewDirect);
        round.second = VelmoraCheck(seen, vecSecond, &nNewVelmora);
        round.secondDirect = direct.Check(vecSecond, &nNewDirect);
    }
    // Comes after the inner block, so the register and the direct database are already destroyed
    // when the connection is closed and the files are removed.
    CRegistryStore::CloseConnection();
    // The total over both checks: 10 for 1,000 ids, all from the second. A different count means
    // that the two sides did not do the same work, so their times are not worth comparing.
    const long nExpected = static_cast<long>(vecFirst.size()) / 100;
    if (nNewVelmora != nExpected || nNewDirect != nExpected)
    {
        std::fprintf(stderr, "wrong count of new ids: %ld and %ld, not %ld\n", nNewVelmora, nNewDirect, nExpected);
        return false;
    }
    std::filesystem::remove(strStore);
    std::filesystem::remove(strPrefix + "-direct.sqlite3");
    return true;
}

// Divides by nPerId, while nIds is just the label of the row: 0.05 s over 1,000 ids prints as 50
// us. A ratio above 1 means that the store took longer than the direct statements.
void Print(const char* pszCheck, long nIds, const char* pszPhase, double dVelmora, double dDirect, std::size_t nPerId)
{
    const double dUsVelmora = dVelmora * 1e6 / static_cast<double>(nPerId);
    const double dUsDirect = dDirect * 1e6 / static_cast<double>(nPerId);
    std::printf("%-7s %7ld  %-6s %10.2f %10.2f %7.2f\n", pszCheck, nIds, pszPhase, dUsVelmora, dUsDirect,
                dUsVelmora / dUsDirect);
}
}

int main(int argc, char** argv)
{
    // velmora_register_bench [ROUNDS]: the best of ROUNDS rounds (3).
    const int nRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // An array and not a pointer to a literal, because mkdtemp writes the folder's real name over
    // the X's.
    char szFolder[] = "/tmp/velmora-register-bench-XXXXXX";
    if (::mkdtemp(szFolder) == nullptr)
        return 1;
    const std::string strFolder = szFolder;
    ::setenv("XDG_CONFIG_HOME", strFolder.c_str(), 1);

    std::printf("check     ids    phase  velmora us/id  sqlite us/id  ratio\n");
    double dFirstPerId = 0;
    double dLastPerId = 0;
    double dFirstDirectPerId = 0;
    double dLastDirectPerId = 0;
    // Sizes must ascend from 1,000: the growth printed at the end compares the values kept at
    // 1,000 with those of the last pass.
    for (long nIds : {1000L, 10000L, 100000L})
    {
        std::vector<std::string> vecFirst;
        std::vector<std::string> vecSecond;
        Mailboxes(nIds, vecFirst, vecSecond);
        // The best of a few rounds, each on new files: the machine is shared.
        CRound best;
        for (int nRound = 0; nRound < nRounds; ++nRound)
        {
            CRound round;
            if (!RunRound(strFolder + "/" + std::to_string(nIds) + "-" + std::to_string(nRound), vecFirst, vecSecond,
                          round))
                return 1;
            // The first round is taken as it is, since best starts with zeros and a minimum with
            // them would stay zero.
            best = nRound == 0 ? round : Best(best, round);
        }

        Print("first", nIds, "reset", best.first.dReset, best.firstDirect.dReset, vecFirst.size());
        Print("first", nIds, "mark", best.first.dMark, best.firstDirect.dMark, vecFirst.size());
        Print("first", nIds, "purge", best.first.dPurge, best.firstDirect.dPurge, vecFirst.size());
        // Divided by the first mailbox's size, because those are the ids the register holds when
        // the second check resets it.
        Print("second", nIds, "reset", best.second.dReset, best.secondDirect.dReset, vecFirst.size());
        Print("second", nIds, "mark", best.second.dMark, best.secondDirect.dMark, vecSecond.size());
        Print("second", nIds, "purge", best.second.dPurge, best.secondDirect.dPurge, vecSecond.size());
        const double dIds = static_cast<double>(vecFirst.size() + vecSecond.size());
        const double dTotal = best.first.Total() + best.second.Total();
        const double dTotalDirect = best.firstDirect.Total() + best.secondDirect.Total();
        std::printf("both    %7ld  all    %10.2f %10.2f %7.2f\n", nIds, dTotal * 1e6 / dIds, dTotalDirect * 1e6 / dIds,
                    dTotal / dTotalDirect);
        const double dPerId = best.second.Total() / static_cast<double>(vecSecond.size());
        const double dDirectPerId = best.secondDirect.Total() / static_cast<double>(vecSecond.size());
        if (nIds == 1000L)
        {
            dFirstPerId = dPerId;
            dFirstDirectPerId = dDirectPerId;
        }
        // Overwritten in each pass, so after the loop it holds the value for 100,000 ids.
        dLastPerId = dPerId;
        dLastDirectPerId = dDirectPerId;
    }
    // A second check's cost per id at 100,000 ids over the same at 1,000:
    // near 1 when nothing grows with the register's size beyond SQLite's own
    // B-tree depth, which the direct statements show.
    std::printf("growth of a second check's cost per id, 100000 vs 1000 ids: velmora %.2f, sqlite %.2f\n",
                dLastPerId / dFirstPerId, dLastDirectPerId / dFirstDirectPerId);
    std::filesystem::remove_all(strFolder);
    return 0;
}
