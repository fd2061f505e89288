// The seen-message register over whole checks, as the POP3 session drives it:
// reset on STAT, one mark per UIDL reply, purge when the scan completed.
#include "StoreValues.h"

#include "DeploymentSettings.h"
#include "fixtures/CTempStore.h"
#include "platform/core/CRegKey.h"
#include "settings/CSettings.h"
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

// One check: reset, mark the ids in order; a check that fails after
// nFailAfter ids (0: an empty mailbox or an early error) is not purged.
// Returns the ids reported new.
std::vector<std::string> Check(CSettings& settings, const std::vector<std::string>& vecIds,
                               std::size_t nFailAfter = SIZE_MAX)
{
    settings.ResetSeenMarks();
    std::vector<std::string> vecNew;
    for (std::size_t n = 0; n < vecIds.size() && n < nFailAfter; ++n)
        if (settings.MarkSeen(vecIds[n]))
            vecNew.push_back(vecIds[n]);
    if (nFailAfter == SIZE_MAX)
        settings.PurgeUnseen();
    return vecNew;
}

CSettings& Account(CSettings& settings, const std::string& strServer, const std::string& strAccount)
{
    settings.SetServer(strServer);
    settings.SetAccount(strAccount);
    return settings;
}

using Ids = std::vector<std::string>;
using MarkMap = std::map<std::string, std::string>;
}

TEST(Register, ThreeChecksFirstNoneNewThenOneArrivedThenTwoDeleted)
{
    CTempStore store;
    CSettings settings;
    Account(settings, "pop.example.com", "ana");

    EXPECT_EQ(Check(settings, {"u1", "u2", "u3"}), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"u1", "1"}, {"u2", "1"}, {"u3", "1"}}));

    EXPECT_EQ(Check(settings, {"u1", "u2", "u3", "u4"}), Ids{"u4"});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"u1", "1"}, {"u2", "1"}, {"u3", "1"}, {"u4", "1"}}));

    // u2 and u3 are adjacent in the register; both go.
    EXPECT_EQ(Check(settings, {"u1", "u4"}), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"u1", "1"}, {"u4", "1"}}));
}

TEST(Register, InterruptedChecksLeaveZeroMarksThatAreNotNew)
{
    CTempStore store;
    CSettings settings;
    Account(settings, "pop.example.com", "ana");
    Check(settings, {"a", "b", "c", "d"});

    // An empty mailbox: the marks are reset, no scan, no purge.
    EXPECT_EQ(Check(settings, {}, 0), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"a", "0"}, {"b", "0"}, {"c", "0"}, {"d", "0"}}));

    // A negative reply after two ids: those are "1", the rest "0", nothing goes.
    EXPECT_EQ(Check(settings, {"b", "d", "e"}, 2), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"a", "0"}, {"b", "1"}, {"c", "0"}, {"d", "1"}}));

    // The next completed check deletes what the server no longer has.
    EXPECT_EQ(Check(settings, {"b", "d", "e"}), Ids{"e"});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"b", "1"}, {"d", "1"}, {"e", "1"}}));
}

TEST(Register, FirstCheckFailingAfterTwoOfFiveLeavesTheRestNew)
{
    CTempStore store;
    CSettings settings;
    Account(settings, "pop.example.com", "ana");
    const Ids vecIds = {"m1", "m2", "m3", "m4", "m5"};
    EXPECT_EQ(Check(settings, vecIds, 2), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"m1", "1"}, {"m2", "1"}}));
    EXPECT_EQ(Check(settings, vecIds), (Ids{"m3", "m4", "m5"}));
    // An id counts as new once.
    EXPECT_EQ(Check(settings, vecIds), Ids{});
}

TEST(Register, AccountsAndServersKeepSeparateRegisters)
{
    CTempStore store;
    CSettings settings;
    Check(Account(settings, "pop.example.com", "ana"), {"x1", "x2"});
    Check(Account(settings, "pop.example.com", "bea"), {"y1"});
    Check(Account(settings, "pop.other.net", "ana"), {"z1"});

    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"x1", "1"}, {"x2", "1"}}));
    EXPECT_EQ(Marks("pop.example.com", "bea"), (MarkMap{{"y1", "1"}}));
    EXPECT_EQ(Marks("pop.other.net", "ana"), (MarkMap{{"z1", "1"}}));

    // Back to the first account: its register was kept, the new id is new.
    EXPECT_EQ(Check(Account(settings, "pop.example.com", "ana"), {"x1", "x2", "x3"}), Ids{"x3"});
    EXPECT_EQ(Marks("pop.example.com", "bea"), (MarkMap{{"y1", "1"}}));
}

TEST(Register, IdsAreExactBytesIncludingTheEmptyOne)
{
    CTempStore store;
    CSettings settings;
    Account(settings, "pop.example.com", "ana");
    const std::string strLong(300, 'L');  // longer than any name buffer of 255
    Check(settings, {"Abc", "abc", ""});
    EXPECT_EQ(Check(settings, {"Abc", "abc", "", "ABC", strLong}), (Ids{"ABC", strLong}));
    EXPECT_EQ(Check(settings, {"abc", strLong}), Ids{});
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"abc", "1"}, {strLong, "1"}}));
}

TEST(Register, EntriesWithOtherDataStayAfterThePurge)
{
    CTempStore store;
    CSettings settings;
    Account(settings, "pop.example.com", "ana");
    Check(settings, {"a"});
    {
        CRegKey key;
        ASSERT_EQ(key.Open(RegisterPath("pop.example.com", "ana")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("kept-text", "2"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("kept-number", 0), ERROR_SUCCESS);
    }
    settings.ResetSeenMarks();  // marks every value "0", whatever it held
    settings.MarkSeen("a");
    {
        CRegKey key;
        ASSERT_EQ(key.Open(RegisterPath("pop.example.com", "ana")), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("kept-text", "2"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetValue("kept-raw", REG_BINARY, std::string("0\0", 2)), ERROR_SUCCESS);
    }
    settings.PurgeUnseen();
    const StoreValueMap mapValues = ReadKeyValues(RegisterPath("pop.example.com", "ana"));
    EXPECT_EQ(mapValues.count("kept-text"), 1u);
    EXPECT_EQ(mapValues.count("kept-raw"), 1u);
    EXPECT_EQ(mapValues.count("kept-number"), 0u);  // reset to "0", then purged
    EXPECT_EQ(mapValues.count("a"), 1u);
}

TEST(Register, ChangingServerBeforeTheFirstResetStartsAnotherKey)
{
    CTempStore store;
    CSettings settings;
    Check(Account(settings, "pop.example.com", "ana"), {"a"});
    settings.SetServer("pop.example.net");
    settings.ResetSeenMarks();
    EXPECT_FALSE(settings.MarkSeen("a"));  // a new register reports nothing new
    settings.PurgeUnseen();
    // The old key is never deleted.
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"a", "1"}}));
    EXPECT_EQ(Marks("pop.example.net", "ana"), (MarkMap{{"a", "1"}}));
}

// Another copy of the program (here: another connection) removes the register
// key between two marks and a new key takes its id: the next mark makes the
// register's key again and lands there, never under whatever holds the old id.
TEST(Register, KeyRemovedBetweenMarksIsMadeAgain)
{
    CTempStore store;
    CSettings settings;
    Account(settings, "pop.example.com", "ana");
    Check(settings, {"a"});
    settings.ResetSeenMarks();
    EXPECT_FALSE(settings.MarkSeen("a"));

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

    EXPECT_TRUE(settings.MarkSeen("b"));  // the register existed at the reset
    settings.PurgeUnseen();
    EXPECT_EQ(Marks("pop.example.com", "ana"), (MarkMap{{"b", "1"}}));
    EXPECT_EQ(ReadKeyValues("Software\\Velmora\\other"), StoreValueMap{});
}
