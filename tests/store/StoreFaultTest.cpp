// A store file that cannot be used is refused and left exactly as it was.
#include "fixtures/CTempStore.h"
#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace
{
// A set sorts the names, so the order in which the folder is read does not matter when two
// listings are compared. It shows files that appear or vanish, such as a leftover -wal or -shm,
// but not changed contents; the tests compare the store's bytes separately.
std::set<std::string> FolderListing(const std::string& strFolder)
{
    std::set<std::string> setNames;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder))
        setNames.insert(entry.path().filename().string());
    return setNames;
}

// A real store with enough values to span several pages, closed cleanly (its
// WAL folded back into the file).
void MakeStore(int nValues)
{
    // A failing ASSERT returns from this helper only, and the calling test goes on.
    CRegKey key;
    ASSERT_EQ(key.Create("Software\\Velmora\\reg"), ERROR_SUCCESS);
    for (int n = 0; n < nValues; ++n)
        ASSERT_EQ(key.SetString("uid-" + std::to_string(n), std::string(100, 'v')), ERROR_SUCCESS);
    key.Close();
    // Callers read or change the single file next, so no value may still lie in a WAL beside it.
    CTempStore::CloseConnection();
}

// The file is valid SQLite with a table of its own, so it can only be told from a store by what it
// holds.
void MakeForeignDatabase(const std::string& strPath)
{
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(strPath.c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(pDb);
}

// Every operation fails quietly, the error names the file, and nothing of
// the folder changed.
void ExpectRefusedUntouched(const CTempStore& store, const std::string& strBefore, const char* pszReason)
{
    // Taken before the first key operation, since that is what opens the store and could leave
    // files beside it.
    const std::set<std::string> setBefore = FolderListing(store.GetFolder());
    CRegKey key;
    EXPECT_NE(key.Open("Software\\Velmora\\reg"), ERROR_SUCCESS);
    EXPECT_NE(key.Create("Software\\Velmora\\Defaults"), ERROR_SUCCESS);
    // Neither call above gave the key a handle, so the write fails on the key itself and not on
    // the database.
    EXPECT_EQ(key.SetString("Usuario", "x"), ERROR_INVALID_HANDLE);
    std::string strName;
    EXPECT_NE(key.EnumValue(0, strName), ERROR_SUCCESS);

    const std::string strError = CRegistryStore::Get().GetError();
    EXPECT_NE(strError.find(store.GetStorePath()), std::string::npos) << strError;
    EXPECT_NE(strError.find(pszReason), std::string::npos) << strError;
    // Closed before comparing, so that anything written while closing would show up as well.
    CTempStore::CloseConnection();
    // Compared as a whole, not printed: the bytes are binary.
    EXPECT_TRUE(CTempStore::ReadFile(store.GetStorePath()) == strBefore);
    EXPECT_EQ(FolderListing(store.GetFolder()), setBefore);
}
}

TEST(StoreFaults, TextFileIsNotADatabase)
{
    CTempStore store;
    // The text is longer than one 4096-byte page, so the file cannot be refused merely for being
    // short.
    const std::string strBytes = "[Settings]\nServer=pop.example.com\n" + std::string(5000, 'x');
    CTempStore::WriteFile(store.GetStorePath(), strBytes);
    ExpectRefusedUntouched(store, strBytes, "is not a database");
}

TEST(StoreFaults, DamagedStoreIsLeftByteForByte)
{
    // The first case overwrites bytes 4096 to 8191, the second the start of the fourth page at
    // 12288. The third starts at byte 16, just after SQLite's identifying string, so the file
    // still looks like a database at first sight.
    struct
    {
        const char* pszLabel;
        std::size_t nOffset;  // where garbage overwrites the file (page size 4096)
        std::size_t nLength;
    } const cases[] = {
        {"second page", 4096, 4096},
        {"b-tree header of a later page", 3 * 4096, 12},
        {"header", 16, 8},
    };
    for (const auto& test : cases)
    {
        CTempStore store;
        MakeStore(200);
        std::string strBytes = CTempStore::ReadFile(store.GetStorePath());
        // Keeps the writes below inside the string: the second case needs more than 12288 + 12 =
        // 12300 bytes, which 200 values of 100 characters exceed.
        ASSERT_GT(strBytes.size(), test.nOffset + test.nLength) << test.pszLabel;
        // The garbage varies with n (0xA5, 0xA2, 0xAB and so on) and replaces bytes in place. The
        // length stays the same, so this is damage and not truncation.
        for (std::size_t n = 0; n < test.nLength; ++n)
            strBytes[test.nOffset + n] = static_cast<char>(0xA5 ^ (n * 7));
        CTempStore::WriteFile(store.GetStorePath(), strBytes);
        SCOPED_TRACE(test.pszLabel);
        ExpectRefusedUntouched(store, strBytes, "cannot be used");
    }
}

TEST(StoreFaults, TruncatedStoreIsLeftAsItWas)
{
    CTempStore store;
    MakeStore(200);
    std::string strBytes = CTempStore::ReadFile(store.GetStorePath());
    // The first half keeps a valid header, unlike the text file above, but the pages after the cut
    // are gone.
    strBytes.resize(strBytes.size() / 2);
    CTempStore::WriteFile(store.GetStorePath(), strBytes);
    ExpectRefusedUntouched(store, strBytes, "is damaged");
}

TEST(StoreFaults, DatabaseOfAnotherProgramIsNotTaken)
{
    CTempStore store;
    MakeForeignDatabase(store.GetStorePath());
    const std::string strBytes = CTempStore::ReadFile(store.GetStorePath());
    ExpectRefusedUntouched(store, strBytes, "another program");
}

// The reason names the program: the name it gave the platform at start.
TEST(StoreFaults, StoreOfANewerSchemaIsNotTaken)
{
    CTempStore store;
    MakeStore(1);
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(store.GetStorePath().c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, "PRAGMA user_version = 2;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection folds the WAL back, so the bytes read next already hold the new
    // version number.
    sqlite3_close(pDb);
    const std::string strBytes = CTempStore::ReadFile(store.GetStorePath());
    ExpectRefusedUntouched(store, strBytes, "it was written by a newer version of Velmora");
}

TEST(StoreFaults, FolderThatCannotBeMadeIsReported)
{
    CTempStore store;
    // A plain file stands where the folder should be. No folder can be made beneath it even by the
    // superuser, whom a read-only mode would not stop.
    CTempStore::WriteFile(store.GetFolder() + "/plain", "not a folder");
    CRegistryStore::SetLocation(store.GetFolder() + "/plain/store.sqlite3");
    CRegKey key;
    EXPECT_EQ(key.Create("Software\\Velmora"), ERROR_BADDB);
    EXPECT_NE(CRegistryStore::Get().GetError().find("plain"), std::string::npos);
    EXPECT_EQ(CTempStore::ReadFile(store.GetFolder() + "/plain"), "not a folder");
}

// 0 when the store is refused as one that cannot be written and every write
// fails; otherwise the number of the check that failed.
int CheckUnwritableStore()
{
    // Gives a number instead of using EXPECT because it may run in a forked child, whose recorded
    // failures would be lost with it. The exit status carries the number back.
    CRegKey key;
    if (key.Create("Software\\Velmora\\Defaults") == ERROR_SUCCESS)
        return 1;
    if (key.SetString("Usuario", "x") == ERROR_SUCCESS)
        return 2;
    if (CRegistryStore::Get().GetError().find("cannot be written") == std::string::npos)
        return 3;
    CTempStore::CloseConnection();
    return 0;
}

TEST(StoreFaults, ReadOnlyStoreIsNotWritten)
{
    CTempStore store;
    MakeStore(10);
    const std::string strBytes = CTempStore::ReadFile(store.GetStorePath());
    const std::set<std::string> setBefore = FolderListing(store.GetFolder());
    ASSERT_EQ(::chmod(store.GetStorePath().c_str(), 0444), 0);
    if (::geteuid() != 0)
        EXPECT_EQ(CheckUnwritableStore(), 0);
    else
    {
        // File modes do not bind the superuser: the check runs as nobody.
        ASSERT_EQ(::chmod(store.GetFolder().c_str(), 0755), 0);
        // MakeStore has already closed the connection: an SQLite connection must not be carried
        // across a fork.
        const pid_t nPid = ::fork();
        ASSERT_GE(nPid, 0);
        if (nPid == 0)
        {
            // The group goes first, because after setuid the process may no longer change it. 100
            // lies outside the check's 0 to 3, so a failed switch of user is not mistaken for a
            // failed check. _exit keeps the child from running the rest of the tests.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(100);
            ::_exit(CheckUnwritableStore());
        }
        int nStatus = 0;
        ASSERT_EQ(::waitpid(nPid, &nStatus, 0), nPid);
        // A child killed by a signal has no exit status to read, so this comes before WEXITSTATUS.
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    }
    EXPECT_TRUE(CTempStore::ReadFile(store.GetStorePath()) == strBytes);
    EXPECT_EQ(FolderListing(store.GetFolder()), setBefore);
}

TEST(StoreFaults, AFreshStoreAfterARefusedOneWorks)
{
    CTempStore store;
    CTempStore::WriteFile(store.GetStorePath(), "garbage");
    CRegKey key;
    EXPECT_EQ(key.Create("Software\\Velmora"), ERROR_BADDB);
    {
        // The second temporary store moves the location to a fresh place. The same key object must
        // then work, and the error of the refused store must be gone.
        CTempStore other;
        EXPECT_EQ(key.Create("Software\\Velmora"), ERROR_SUCCESS);
        EXPECT_TRUE(CRegistryStore::Get().GetError().empty());
    }
}
