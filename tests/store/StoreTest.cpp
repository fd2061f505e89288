// The store's keys and values against a real SQLite file in a temporary folder.
#include "fixtures/CTempStore.h"
#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{
// Runs one query on the store file through its own connection and returns
// the first column of each row.
std::vector<std::string> RawQuery(const std::string& strPath, const std::string& strSql)
{
    // A separate connection sees only what has been committed. If the file cannot be opened or the
    // SQL is not accepted, the result is empty, just as for a query without rows.
    sqlite3* pDb = nullptr;
    std::vector<std::string> vecRows;
    if (sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* pStmt = nullptr;
        if (sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStmt, nullptr) == SQLITE_OK)
        {
            while (sqlite3_step(pStmt) == SQLITE_ROW)
            {
                // The length comes from SQLite and not from a terminating zero, so "bob" stored
                // with its zero byte comes back as four bytes.
                const void* pData = sqlite3_column_blob(pStmt, 0);
                vecRows.emplace_back(static_cast<const char*>(pData), sqlite3_column_bytes(pStmt, 0));
            }
        }
        sqlite3_finalize(pStmt);
    }
    // Also needed after a failed open, since SQLite usually hands out a handle even then; closing
    // a null one does nothing.
    sqlite3_close(pDb);
    return vecRows;
}

// A missing file gives 0, which fails a comparison with 0600 or 0700.
unsigned Mode(const std::string& strPath)
{
    struct stat st{};
    return ::stat(strPath.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Counts up from index 0 and stops at the first result other than success, so an error ends the
// walk just as the end of the values does. The names come back in the store's own order, which the
// tests compare exactly.
std::vector<std::string> WalkNames(CRegKey& key)
{
    std::vector<std::string> vecNames;
    std::string strName;
    for (std::uint32_t n = 0; key.EnumValue(n, strName) == ERROR_SUCCESS; ++n)
        vecNames.push_back(strName);
    return vecNames;
}
}

TEST(StoreLocation, CreatesPrivateFolderAndFileInWalMode)
{
    CTempStore store;
    const std::string strFolder = store.GetConfigHome() + "/velmora";
    const std::string strFile = strFolder + "/store.sqlite3";
    // Moves the store away from the fixture's own path before any key is used, because the first
    // Create is what makes the file.
    CRegistryStore::SetLocation(strFile);

    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora"), ERROR_SUCCESS);
    EXPECT_EQ(Mode(strFolder), 0700u);
    EXPECT_EQ(Mode(strFile), 0600u);
    // WAL mode is recorded in the file itself, so another connection can report it.
    EXPECT_EQ(RawQuery(strFile, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_TRUE(CRegistryStore::Get().GetError().empty());
}

// The location is the one given, whatever the environment says later: keys
// opened before keep working on the same file.
TEST(StoreLocation, StaysWhereItWasSetWhileTheEnvironmentChanges)
{
    CTempStore store;
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora"), ERROR_SUCCESS);
    ::setenv("VELMORA_STORE", (store.GetFolder() + "/other.sqlite3").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (store.GetFolder() + "/elsewhere").c_str(), 1);
    // This key was opened before the environment changed, while the one below is opened after it.
    // Both must reach the first file.
    ASSERT_EQ(key.SetString("Name", "kept"), ERROR_SUCCESS);
    CRegKey again;
    ASSERT_EQ(again.Open("Software\\Velmora"), ERROR_SUCCESS);
    std::string strText;
    EXPECT_EQ(again.QueryString("Name", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, "kept");
    EXPECT_EQ(CRegistryStore::Get().GetPath(), store.GetStorePath());
    EXPECT_FALSE(std::filesystem::exists(store.GetFolder() + "/other.sqlite3"));
}

TEST(StoreKeys, OpenFailsWhenAbsentCreateMakesEveryKeyOnThePath)
{
    CTempStore store;
    CRegKey key;
    EXPECT_EQ(key.Open("Software\\Velmora\\Defaults"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(key.IsOpen());

    // One call makes five keys, from Software down to mc. The loop opens each of them, then the
    // last once more in other letter case and with the trailing backslash.
    ASSERT_EQ(key.Create("Software\\Velmora\\A\\b\\mc\\"), ERROR_SUCCESS);
    for (const char* pszPath : {"Software", "Software\\Velmora", "Software\\Velmora\\A", "Software\\Velmora\\A\\b",
                                "Software\\Velmora\\A\\b\\mc", "software\\VELMORA\\a\\B\\MC\\"})
    {
        CRegKey other;
        EXPECT_EQ(other.Open(pszPath), ERROR_SUCCESS) << pszPath;
    }
    // The trailing backslash and the letter case name the same key.
    ASSERT_EQ(key.SetString("x", "1"), ERROR_SUCCESS);
    CRegKey same;
    ASSERT_EQ(same.Open("SOFTWARE\\velmora\\a\\b\\mc"), ERROR_SUCCESS);
    std::string strText;
    EXPECT_EQ(same.QueryString("x", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, "1");
}

TEST(StoreValues, DataFormatsAreTheRegistrysBytes)
{
    CTempStore store;
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora\\Defaults"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Usuario", "bob"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Empty", ""), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("BuscarCada", 10), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Big", 0x12345678u), ERROR_SUCCESS);

    // The s suffix keeps the zeros inside the literals, where a plain C string would end at the
    // first one. Text is stored with its terminating zero, so the empty text is one byte. Numbers
    // take four bytes, lowest first: 0x12345678 becomes 78 56 34 12.
    struct
    {
        const char* pszName;
        std::uint32_t nType;
        std::string strData;
    } const cases[] = {
        {"Usuario", REG_SZ, "bob\0"s},
        {"Empty", REG_SZ, "\0"s},
        {"BuscarCada", REG_DWORD, "\x0a\0\0\0"s},
        {"Big", REG_DWORD, "\x78\x56\x34\x12"s},
    };
    // Each value is checked through the key and then in the file. The raw query casts the name to
    // a BLOB because names are stored as blobs, and SQLite never finds a text equal to a blob.
    for (const auto& test : cases)
    {
        std::uint32_t nType = 0;
        std::string strData;
        ASSERT_EQ(key.QueryValue(test.pszName, nType, strData), ERROR_SUCCESS) << test.pszName;
        EXPECT_EQ(nType, test.nType) << test.pszName;
        EXPECT_EQ(strData, test.strData) << test.pszName;
        // What lies in the file, seen through SQLite alone.
        EXPECT_EQ(RawQuery(store.GetStorePath(),
                           "SELECT data FROM vals WHERE name = CAST('"s + test.pszName + "' AS BLOB)"),
                  std::vector<std::string>{test.strData});
    }
    std::uint32_t nValue = 0;
    EXPECT_EQ(key.QueryDword("BuscarCada", nValue), ERROR_SUCCESS);
    EXPECT_EQ(nValue, 10u);
}

TEST(StoreValues, NamesAreExactBytesAndTheEmptyNameIsTheUnnamedValue)
{
    CTempStore store;
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora\\reg"), ERROR_SUCCESS);
    // Value names differ by case, unlike key paths: these two are separate values, and "uid-a"
    // below matches neither.
    ASSERT_EQ(key.SetString("UID-a", "1"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("uid-A", "0"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("", "unnamed"), ERROR_SUCCESS);
    // These bytes are not valid UTF-8, so the name must be kept and compared as raw bytes.
    ASSERT_EQ(key.SetString("\xe9t\xe9", "latin"), ERROR_SUCCESS);

    std::string strText;
    EXPECT_EQ(key.QueryString("UID-a", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, "1");
    EXPECT_EQ(key.QueryString("uid-A", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, "0");
    EXPECT_EQ(key.QueryString("", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, "unnamed");
    EXPECT_EQ(key.QueryString("\xe9t\xe9", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, "latin");
    EXPECT_EQ(key.QueryString("uid-a", strText), ERROR_FILE_NOT_FOUND);
    // The order is that of unsigned bytes: the empty name, then U (0x55), u (0x75) and 0xE9.
    // Comparing signed characters would put 0xE9 before the letters.
    EXPECT_EQ(WalkNames(key), (std::vector<std::string>{"", "UID-a", "uid-A", "\xe9t\xe9"}));
}

TEST(StoreValues, LongTextsReadWholeAndOtherTypesCountAsMissing)
{
    CTempStore store;
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora\\Defaults"), ERROR_SUCCESS);
    const std::string strLong(4000, 'p');
    ASSERT_EQ(key.SetString("SoundFN", strLong), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Usuario", 7), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("BuscarCada", "5"), ERROR_SUCCESS);
    // The type is right but the data is two bytes instead of four, so QueryDword must treat the
    // value as missing, just like one of another type.
    ASSERT_EQ(key.SetValue("Short", REG_DWORD, "\1\0"s), ERROR_SUCCESS);
    // Text that lost its zero byte still reads, up to where it ends.
    ASSERT_EQ(key.SetValue("NoZero", REG_SZ, "abc"), ERROR_SUCCESS);

    std::string strText;
    EXPECT_EQ(key.QueryString("SoundFN", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, strLong);
    EXPECT_EQ(key.QueryString("Usuario", strText), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.QueryString("NoZero", strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, "abc");
    // 99 is a marker: both failed queries below must leave the caller's variable alone.
    std::uint32_t nValue = 99;
    EXPECT_EQ(key.QueryDword("BuscarCada", nValue), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.QueryDword("Short", nValue), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(nValue, 99u);
}

TEST(StoreValues, DeleteRemovesOnlyWhatIsThere)
{
    CTempStore store;
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora\\reg"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("a", "1"), ERROR_SUCCESS);
    EXPECT_EQ(key.DeleteValue("missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.DeleteValue("a"), ERROR_SUCCESS);
    std::string strText;
    EXPECT_EQ(key.QueryString("a", strText), ERROR_FILE_NOT_FOUND);
    // A second deletion reports the value as missing, the same as a name that never existed.
    EXPECT_EQ(key.DeleteValue("a"), ERROR_FILE_NOT_FOUND);
    // The key itself stays.
    CRegKey again;
    EXPECT_EQ(again.Open("Software\\Velmora\\reg"), ERROR_SUCCESS);
}

TEST(StoreEnumeration, IndexesFollowNameOrderAndEndWithNoMoreItems)
{
    CTempStore store;
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora\\reg"), ERROR_SUCCESS);
    std::string strName;
    // In an empty key index 0 already lies past the end.
    EXPECT_EQ(key.EnumValue(0, strName), ERROR_NO_MORE_ITEMS);
    // Set out of order, so that the sorted walk below cannot come from the order of insertion.
    for (const char* pszName : {"c", "a", "d", "b"})
        ASSERT_EQ(key.SetString(pszName, "1"), ERROR_SUCCESS);
    EXPECT_EQ(WalkNames(key), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Random access, backwards and repeated.
    EXPECT_EQ(key.EnumValue(3, strName), ERROR_SUCCESS);
    EXPECT_EQ(strName, "d");
    EXPECT_EQ(key.EnumValue(1, strName), ERROR_SUCCESS);
    EXPECT_EQ(strName, "b");
    EXPECT_EQ(key.EnumValue(1, strName), ERROR_SUCCESS);
    EXPECT_EQ(strName, "b");
    EXPECT_EQ(key.EnumValue(4, strName), ERROR_NO_MORE_ITEMS);
    // Values of one key only.
    CRegKey other;
    // "reg2" begins with the name of the other key, so values must be matched to their exact key
    // and not by the start of its path.
    ASSERT_EQ(other.Create("Software\\Velmora\\reg2"), ERROR_SUCCESS);
    EXPECT_EQ(WalkNames(other), std::vector<std::string>{});
}

// A walk that deletes as it goes asks for the same index again after each
// deletion; every value present at the start is visited exactly once.
TEST(StoreEnumeration, WalkThatDeletesVisitsEveryValueOnce)
{
    struct
    {
        const char* pszLabel;
        std::string strDelete;  // 'x' at position i: delete the i-th value when visited
    } const cases[] = {
        {"none", "......"},   {"all", "xxxxxx"},   {"first", "x....."}, {"last", ".....x"},
        {"adjacent", ".xx..."}, {"alternate", "x.x.x."}, {"tail run", "...xxx"},
    };
    for (const auto& test : cases)
    {
        CTempStore store;
        CRegKey key;
        ASSERT_EQ(key.Create("Software\\Velmora\\reg"), ERROR_SUCCESS);
        std::vector<std::string> vecAll;
        // The names id0 to id5 have one digit each, so their sorted order is the order in which
        // they are made; an id10 would sort before id2. The data "0" marks a value for deletion.
        for (std::size_t n = 0; n < test.strDelete.size(); ++n)
        {
            vecAll.push_back("id" + std::to_string(n));
            ASSERT_EQ(key.SetString(vecAll.back(), test.strDelete[n] == 'x' ? "0" : "1"), ERROR_SUCCESS);
        }
        std::vector<std::string> vecVisited;
        std::string strName;
        std::uint32_t nIndex = 0;
        // In the "adjacent" case id0 is kept at index 0, id1 is deleted at index 1, id2 moves down
        // to index 1 and is deleted too, and id3 is then found at index 1. Advancing after a
        // deletion would skip id2.
        while (key.EnumValue(nIndex, strName) == ERROR_SUCCESS)
        {
            vecVisited.push_back(strName);
            std::string strData;
            ASSERT_EQ(key.QueryString(strName, strData), ERROR_SUCCESS);
            // Only a deletion that succeeded keeps the index. If it failed, the value would still
            // be there, and asking for the same index again would never end.
            if (strData == "0" && key.DeleteValue(strName) == ERROR_SUCCESS)
                continue;
            ++nIndex;
        }
        EXPECT_EQ(vecVisited, vecAll) << test.pszLabel;
        // The names not marked for deletion, which a fresh walk must find and nothing else.
        std::vector<std::string> vecKept;
        for (std::size_t n = 0; n < vecAll.size(); ++n)
            if (test.strDelete[n] != 'x')
                vecKept.push_back(vecAll[n]);
        EXPECT_EQ(WalkNames(key), vecKept) << test.pszLabel;
    }
}

TEST(StoreEnumeration, NewNameBeforeTheCursorShiftsLaterIndexes)
{
    CTempStore store;
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora\\reg"), ERROR_SUCCESS);
    for (const char* pszName : {"b", "d", "f"})
        ASSERT_EQ(key.SetString(pszName, "1"), ERROR_SUCCESS);
    std::string strName;
    ASSERT_EQ(key.EnumValue(0, strName), ERROR_SUCCESS);
    ASSERT_EQ(key.EnumValue(1, strName), ERROR_SUCCESS);
    ASSERT_EQ(strName, "d");
    ASSERT_EQ(key.SetString("a", "1"), ERROR_SUCCESS);  // now a b d f: "d" is index 2
    // With "a" in front, "d" is at 2 and "f" at 3. A lookup that still took "d" for index 1 and
    // stepped on two names from there would run past "f" and report the end.
    ASSERT_EQ(key.EnumValue(3, strName), ERROR_SUCCESS);
    EXPECT_EQ(strName, "f");
    ASSERT_EQ(key.SetString("e", "1"), ERROR_SUCCESS);  // after the cursor: a b d e f
    // The last name read was "f" at index 3. "e" sorts before it, so "f" is now at 4, where a
    // remembered position that had not been corrected would find nothing.
    ASSERT_EQ(key.EnumValue(4, strName), ERROR_SUCCESS);
    EXPECT_EQ(strName, "f");
}

TEST(StoreTransactions, RollbackLeavesNothingAndNestedCommitsOnce)
{
    CTempStore store;
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora\\reg"), ERROR_SUCCESS);
    {
        // Never committed, so leaving the scope undoes everything inside it, including what the
        // inner transaction committed.
        CStoreTransaction outer;
        {
            CStoreTransaction inner;
            ASSERT_EQ(key.SetString("a", "1"), ERROR_SUCCESS);
            // Succeeds although nothing reaches the file yet: the outer transaction decides.
            EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
        }
        // Seen inside, not yet by another connection.
        EXPECT_TRUE(RawQuery(store.GetStorePath(), "SELECT name FROM vals").empty());
    }  // outer rolls back
    std::string strText;
    // The key was created before the transaction and survives the rollback, so this result is
    // about the value alone.
    EXPECT_EQ(key.QueryString("a", strText), ERROR_FILE_NOT_FOUND);
    {
        CStoreTransaction transaction;
        ASSERT_EQ(key.SetString("b", "1"), ERROR_SUCCESS);
        EXPECT_EQ(transaction.Commit(), ERROR_SUCCESS);
    }
    // Only "b" is in the file, which also shows that the rolled-back "a" did not come along with
    // the later commit.
    EXPECT_EQ(RawQuery(store.GetStorePath(), "SELECT name FROM vals"), std::vector<std::string>{"b"});
}

TEST(StoreKeys, PathsTheStoreCannotHoldAreRefused)
{
    CTempStore store;
    CRegKey key;
    // The s suffix carries the zero byte into the path. As a plain C string it would end after
    // "bad" and name an ordinary key.
    EXPECT_EQ(key.Create("Software\\bad\0name"s), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.Create(""), ERROR_INVALID_PARAMETER);
    // Backslashes alone name no key, so this is refused like the empty path.
    EXPECT_EQ(key.Create("\\\\"), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(key.IsOpen());
}

TEST(StoreKeys, ListKeysGivesParentsBeforeChildren)
{
    CTempStore store;
    // The first path also makes its parents, so the later Create of "b" meets a key that exists
    // and must still succeed. "Velmora-other" shares the prefix but is no child, and since "-"
    // sorts before the backslash, plain text order would put it between Velmora and its children.
    for (const char* pszPath : {"Software\\Velmora\\b\\x", "Software\\Velmora\\a", "Software\\Velmora-other",
                                "Software\\Velmora\\b", "Software\\Velmora\\Defaults"})
    {
        CRegKey key;
        ASSERT_EQ(key.Create(pszPath), ERROR_SUCCESS);
    }
    std::vector<std::string> vecPaths;
    // Asked for in lower case, but the paths come back in the letter case they were created with.
    ASSERT_EQ(CRegistryStore::Get().ListKeys("software\\velmora", vecPaths), ERROR_SUCCESS);
    // The list starts with the named key itself and leaves out its parent. "Defaults" comes before
    // "a" because capitals have lower byte values; an order that ignored case would put it last.
    EXPECT_EQ(vecPaths, (std::vector<std::string>{"Software\\Velmora", "Software\\Velmora\\Defaults",
                                                  "Software\\Velmora\\a", "Software\\Velmora\\b",
                                                  "Software\\Velmora\\b\\x"}));
}
