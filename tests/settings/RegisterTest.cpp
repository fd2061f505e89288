// The seen-message register over whole checks, as the POP3 session drives it:
// read on STAT, one mark per listed id, purge and commit when the scan completed.
#include "StoreValues.h"

#include "DeploymentSettings.h"
#include "fixtures/CTempStore.h"
#include "registry/CRegKey.h"
#include "settings/CSeenRegister.h"
#include "sealing/Sealing.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

namespace
{
std::string RegisterPath(const std::string& strServer, const std::string& strAccount)
{
    return "Software\\Velmora\\" + SealTextWithKey(std::string(VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES), strServer) +
           "\\" + strAccount + "\\mc\\";
}

// The register as id -> mark.
std::map<std::string, std::string> Marks(const std::string& strServer, const std::string& strAccount)
{
    std::map<std::string, std::string> mapMarks;
    for (const auto& [strName, value] : ReadKeyValues(RegisterPath(strServer, strAccount)))
    {
        EXPECT_EQ(value.first, REG_SZ) << strName;
        EXPECT_EQ(value.second.size(), 2u) << strName;
        mapMarks[strName] = value.second.substr(0, 1);
    }
    return mapMarks;
}

// One check as the session runs it: the register read, the ids marked in
// order, then the purge and the commit of a completed scan. A check that
// fails after nFailAfter ids is not committed, except an empty mailbox
// (nFailAfter 0), which commits the reset alone. Returns the ids reported new.
std::vector<std::string> Check(CSeenRegister& seen, const std::vector<std::string>& vecIds,
                               std::size_t nFailAfter = SIZE_MAX)
{
    seen.Reset();
    std::vector<std::string> vecNew;
    for (std::size_t n = 0; n < vecIds.size() && n < nFailAfter; ++n)
        if (seen.MarkSeen(vecIds[n]))
            vecNew.push_back(vecIds[n]);
    if (nFailAfter == SIZE_MAX)
        seen.PurgeUnseen();
    if (nFailAfter == SIZE_MAX || nFailAfter == 0)
        EXPECT_EQ(seen.CommitMarks(), ERROR_SUCCESS);
    else
        seen.Discard();
    return vecNew;
}

using Ids = std::vector<std::string>;
using MarkMap = std::map<std::string, std::string>;
}

TEST(Register, ThreeChecksFirstNoneNewThenOneArrivedThenTwoDeleted)
{
    CTempStore store;
    CSeenRegister seen("pop.example.com", "ana");

    EXPECT_EQ(Check(seen, {"u1", "u2", "u3"}), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"u1", "1"}, {"u2", "1"}, {"u3", "1"}}));

    EXPECT_EQ(Check(seen, {"u1", "u2", "u3", "u4"}), Ids{"u4"});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"u1", "1"}, {"u2", "1"}, {"u3", "1"}, {"u4", "1"}}));

    // u2 and u3 are adjacent in the register; both go.
    EXPECT_EQ(Check(seen, {"u1", "u4"}), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"u1", "1"}, {"u4", "1"}}));
}

TEST(Register, InterruptedChecksLeaveTheRegisterAsItWas)
{
    CTempStore store;
    CSeenRegister seen("pop.example.com", "ana");
    Check(seen, {"a", "b", "c", "d"});

    // An empty mailbox: the marks are reset, no scan, no purge.
    EXPECT_EQ(Check(seen, {}, 0), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"a", "0"}, {"b", "0"}, {"c", "0"}, {"d", "0"}}));

    // A scan that fails after two ids writes nothing, also not the new one
    // it saw: the next check finds it new again.
    EXPECT_EQ(Check(seen, {"b", "e", "d"}, 2), Ids{"e"});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"a", "0"}, {"b", "0"}, {"c", "0"}, {"d", "0"}}));

    // The next completed check deletes what the server no longer has.
    EXPECT_EQ(Check(seen, {"b", "d", "e"}), Ids{"e"});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"b", "1"}, {"d", "1"}, {"e", "1"}}));
    // An id counts as new once.
    EXPECT_EQ(Check(seen, {"b", "d", "e"}), Ids{});
}

TEST(Register, FirstCheckThatFailsLeavesNoRegister)
{
    // Until a first scan completes there is no register, so the check after
    // it is the first one again and reports nothing new.
    CTempStore store;
    CSeenRegister seen("pop.example.com", "ana");
    const Ids vecIds = {"m1", "m2", "m3", "m4", "m5"};
    EXPECT_EQ(Check(seen, vecIds, 2), Ids{});
    CRegKey key;
    EXPECT_EQ(key.Open(RegisterPath("pop.example.com", "ana")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Check(seen, vecIds), Ids{});
    EXPECT_EQ(Check(seen, {"m1", "m6"}), Ids{"m6"});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"m1", "1"}, {"m6", "1"}}));
}

TEST(Register, AnIdListedTwiceIsNewOnce)
{
    CTempStore store;
    CSeenRegister seen("pop.example.com", "ana");
    Check(seen, {"a"});
    EXPECT_EQ(Check(seen, {"a", "b", "b"}), Ids{"b"});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"a", "1"}, {"b", "1"}}));
}

TEST(Register, AccountsAndServersKeepSeparateRegisters)
{
    CTempStore store;
    CSeenRegister ana("pop.example.com", "ana");
    CSeenRegister bea("pop.example.com", "bea");
    CSeenRegister other("pop.other.net", "ana");
    Check(ana, {"x1", "x2"});
    Check(bea, {"y1"});
    Check(other, {"z1"});

    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"x1", "1"}, {"x2", "1"}}));
    EXPECT_EQ(Marks("pop.example.com", "bea"), (MarkMap{{"y1", "1"}}));
    EXPECT_EQ(Marks("pop.other.net", "ana"), (MarkMap{{"z1", "1"}}));

    // Back to the first account: its register was kept, the new id is new.
    EXPECT_EQ(Check(ana, {"x1", "x2", "x3"}), Ids{"x3"});
    EXPECT_EQ(Marks("pop.example.com", "bea"), (MarkMap{{"y1", "1"}}));
}

TEST(Register, IdsAreExactBytesIncludingTheEmptyOne)
{
    CTempStore store;
    CSeenRegister seen("pop.example.com", "ana");
    const std::string strLong(300, 'L');  // longer than any name buffer of 255
    Check(seen, {"Abc", "abc", ""});
    EXPECT_EQ(Check(seen, {"Abc", "abc", "", "ABC", strLong}), (Ids{"ABC", strLong}));
    EXPECT_EQ(Check(seen, {"abc", strLong}), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"abc", "1"}, {strLong, "1"}}));
}

TEST(Register, ValuesOfAnotherWriterDuringTheCheckStay)
{
    // Values held at the reset and not reported go, whatever they held;
    // values another copy of the program writes while the check runs stay.
    CTempStore store;
    CSeenRegister seen("pop.example.com", "ana");
    Check(seen, {"a"});
    {
        CRegKey key;
        ASSERT_EQ(key.Open(RegisterPath("pop.example.com", "ana")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("old-text", "2"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("old-number", 0), ERROR_SUCCESS);
    }
    seen.Reset();
    seen.MarkSeen("a");
    {
        CRegKey key;
        ASSERT_EQ(key.Open(RegisterPath("pop.example.com", "ana")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("written-meanwhile", "1"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetValue("raw-meanwhile", REG_BINARY, std::string("0\0", 2)), ERROR_SUCCESS);
    }
    seen.PurgeUnseen();
    EXPECT_EQ(seen.CommitMarks(), ERROR_SUCCESS);
    const StoreValueMap mapValues = ReadKeyValues(RegisterPath("pop.example.com", "ana"));
    EXPECT_EQ(mapValues.count("old-text"), 0u);
    EXPECT_EQ(mapValues.count("old-number"), 0u);
    EXPECT_EQ(mapValues.count("written-meanwhile"), 1u);
    EXPECT_EQ(mapValues.count("raw-meanwhile"), 1u);
    EXPECT_EQ(mapValues.count("a"), 1u);
}

TEST(Register, EmptyOrOtherDataCountsAsNew)
{
    // Only a text that is not empty makes an id known.
    CTempStore store;
    CSeenRegister seen("pop.example.com", "ana");
    Check(seen, {"seed"});
    {
        CRegKey key;
        ASSERT_EQ(key.Open(RegisterPath("pop.example.com", "ana")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("empty", ""), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("number", 1), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("zero", "0"), ERROR_SUCCESS);
    }
    EXPECT_EQ(Check(seen, {"empty", "number", "zero", "seed"}), (Ids{"empty", "number"}));
    EXPECT_EQ(Marks("pop.example.com", "ana"),
              (MarkMap{{"empty", "1"}, {"number", "1"}, {"seed", "1"}, {"zero", "1"}}));
}

TEST(Register, AnotherServerStartsAnotherKey)
{
    CTempStore store;
    CSeenRegister before("pop.example.com", "ana");
    Check(before, {"a"});
    CSeenRegister seen("pop.example.net", "ana");
    seen.Reset();
    EXPECT_FALSE(seen.MarkSeen("a"));  // a new register reports nothing new
    seen.PurgeUnseen();
    EXPECT_EQ(seen.CommitMarks(), ERROR_SUCCESS);
    // The old key is never deleted.
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"a", "1"}}));
    EXPECT_EQ(Marks("pop.example.net", "ana"), (MarkMap{{"a", "1"}}));
}

// Another copy of the program (here: another connection) removes the register
// key during a check and a new key takes its id: the commit makes the
// register's key again and writes every mark there, never under whatever
// holds the old id.
TEST(Register, KeyRemovedBetweenMarksIsMadeAgain)
{
    CTempStore store;
    CSeenRegister seen("pop.example.com", "ana");
    Check(seen, {"a"});
    seen.Reset();
    EXPECT_FALSE(seen.MarkSeen("a"));

    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(store.GetStorePath().c_str(), &pDb), SQLITE_OK);
    sqlite3_busy_timeout(pDb, 10000);
    std::string strKey = RegisterPath("pop.example.com", "ana");
    strKey.pop_back();  // stored without the trailing '\'
    sqlite3_stmt* pStmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(pDb, "SELECT id FROM keys WHERE path = ?1", -1, &pStmt, nullptr), SQLITE_OK);
    sqlite3_bind_text(pStmt, 1, strKey.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(pStmt), SQLITE_ROW);
    const std::string strId = std::to_string(sqlite3_column_int64(pStmt, 0));
    sqlite3_finalize(pStmt);
    const std::string strSql = "BEGIN IMMEDIATE; DELETE FROM vals WHERE key = " + strId +
                               "; DELETE FROM keys WHERE id = " + strId + "; INSERT INTO keys(id, path) VALUES(" +
                               strId + ", 'Software\\Velmora\\other'); COMMIT;";
    EXPECT_EQ(sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);

    EXPECT_TRUE(seen.MarkSeen("b"));  // the register existed at the reset
    seen.PurgeUnseen();
    EXPECT_EQ(seen.CommitMarks(), ERROR_SUCCESS);
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"a", "1"}, {"b", "1"}}));
    EXPECT_EQ(ReadKeyValues("Software\\Velmora\\other"), StoreValueMap{});
}
