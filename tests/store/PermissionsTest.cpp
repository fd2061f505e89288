// Files that others could read or change: the store, its -wal and -shm files,
// Velmora's folder and the autostart entry, whatever the umask and modes found.
#include "fixtures/CTempStore.h"
#include "registry/CAutostartEntry.h"
#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
unsigned Mode(const std::string& strPath)
{
    struct stat st{};
    return ::stat(strPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the umask for the scope.
class CUmask
{
public:
    explicit CUmask(mode_t nMask) : m_nOld(::umask(nMask)) {}
    ~CUmask() { ::umask(m_nOld); }
    CUmask(const CUmask&) = delete;
    CUmask& operator=(const CUmask&) = delete;

private:
    mode_t m_nOld;
};

// A store at strPath whose -wal and -shm files stay, held open by a
// connection of its own (another running copy, as it were).
sqlite3* MakeStoreHeldOpen(const std::string& strPath)
{
    {
        CRegKey key;
        EXPECT_EQ(key.Create("Software\\Velmora\\Defaults"), ERROR_SUCCESS);
        EXPECT_EQ(key.SetString("Usuario", "ana"), ERROR_SUCCESS);
    }
    sqlite3* pDb = nullptr;
    EXPECT_EQ(sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(pDb, "SELECT count(*) FROM vals", nullptr, nullptr, nullptr), SQLITE_OK);
    CTempStore::CloseConnection();
    return pDb;
}
}

TEST(Permissions, AutostartEntryIsWritableByTheUserAloneWhateverTheUmask)
{
    for (const mode_t nMask : {mode_t(0), mode_t(002), mode_t(022), mode_t(077)})
    {
        SCOPED_TRACE(nMask);
        CTempStore store;
        CUmask umask(nMask);
        ASSERT_EQ(CAutostartEntry::Write("\"/usr/bin/velmora\" -m"), ERROR_SUCCESS);
        EXPECT_EQ(Mode(store.GetAutostartFile()), 0644u);
        // Rewriting an entry someone made writable for all makes it 0644 again.
        ASSERT_EQ(::chmod(store.GetAutostartFile().c_str(), 0666), 0);
        ASSERT_EQ(CAutostartEntry::Write("\"/usr/bin/velmora\" -m"), ERROR_SUCCESS);
        EXPECT_EQ(Mode(store.GetAutostartFile()), 0644u);
    }
}

// An existing store whose files others may read (the password is sealed with
// a key every copy of Velmora knows) is made private when it is opened.
TEST(Permissions, StoreFilesFoundOpenToOthersAreMadePrivate)
{
    struct
    {
        const char* pszLabel;
        bool bDefaultLocation;  // the program's own folder rather than one the user named
        bool bSymlink;          // the store's name is a symlink to the file
    } const cases[] = {
        {"default location", true, false},
        {"named by the user", false, false},
        {"through a symlink", false, true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszLabel);
        CTempStore store;
        CUmask umask(0);
        std::string strFile = store.GetStorePath();
        const std::string strFolder = test.bDefaultLocation ? store.GetConfigHome() + "/velmora" : store.GetFolder();
        if (test.bDefaultLocation)
        {
            strFile = strFolder + "/store.sqlite3";
            CRegistryStore::SetLocation(strFile, true);
        }
        const std::string strTarget = store.GetFolder() + "/real/store.sqlite3";
        if (test.bSymlink)
        {
            CTempStore::WriteFile(store.GetFolder() + "/real/x", "");
            CRegistryStore::SetLocation(strTarget);
        }
        sqlite3* pOther = MakeStoreHeldOpen(test.bSymlink ? strTarget : strFile);
        const std::string strReal = test.bSymlink ? strTarget : strFile;
        if (test.bSymlink)
        {
            ASSERT_EQ(::symlink(strTarget.c_str(), strFile.c_str()), 0);
            CRegistryStore::SetLocation(strFile);
        }
        for (const char* pszSuffix : {"", "-wal", "-shm"})
            ASSERT_EQ(::chmod((strReal + pszSuffix).c_str(), 0666), 0) << pszSuffix;
        ASSERT_EQ(::chmod(strFolder.c_str(), 0755), 0);

        CRegKey key;
        ASSERT_EQ(key.Open("Software\\Velmora\\Defaults"), ERROR_SUCCESS);
        std::string strAccount;
        EXPECT_EQ(key.QueryString("Usuario", strAccount), ERROR_SUCCESS);
        EXPECT_EQ(strAccount, "ana");
        for (const char* pszSuffix : {"", "-wal", "-shm"})
            EXPECT_EQ(Mode(strReal + pszSuffix), 0600u) << pszSuffix;
        // Velmora's own folder is made private; a folder the user named is his.
        EXPECT_EQ(Mode(strFolder), test.bDefaultLocation ? 0700u : 0755u);
        key.Close();
        CTempStore::CloseConnection();
        sqlite3_close(pOther);
    }
}

TEST(Permissions, NoStoreIsMadeWritableAndADatabaseOfAnotherProgramKeepsItsMode)
{
    CTempStore store;
    {
        CRegKey key;
        ASSERT_EQ(key.Create("Software\\Velmora"), ERROR_SUCCESS);
    }
    CTempStore::CloseConnection();
    // Refused by a user, used by the superuser: either way it stays read-only.
    ASSERT_EQ(::chmod(store.GetStorePath().c_str(), 0444), 0);
    CRegistryStore::Get();
    EXPECT_EQ(Mode(store.GetStorePath()) & 0222u, 0u);
    CTempStore::CloseConnection();

    CTempStore other;
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(other.GetStorePath().c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, "CREATE TABLE notes(t TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);
    ASSERT_EQ(::chmod(other.GetStorePath().c_str(), 0644), 0);
    EXPECT_FALSE(CRegistryStore::Get().IsOpen());
    EXPECT_EQ(Mode(other.GetStorePath()), 0644u);
}
