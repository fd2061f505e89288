// Two processes on one store, and a process killed in the middle of writing.
#include "StoreValues.h"

#include "DeploymentSettings.h"
#include "fixtures/CTempStore.h"
#include "registry/CRegKey.h"
#include "settings/CPasswordStore.h"
#include "settings/CSettingsStore.h"
#include "sealing/Sealing.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// A started child program with its standard output on a pipe.
struct CChild
{
    pid_t nPid = -1;
    int hOutput = -1;
};

CChild Start(const std::vector<std::string>& vecArgs)
{
    int hPipe[2];
    if (::pipe(hPipe) != 0)
        return {};
    CChild child;
    child.nPid = ::fork();
    if (child.nPid == 0)
    {
        ::dup2(hPipe[1], STDOUT_FILENO);
        ::close(hPipe[0]);
        ::close(hPipe[1]);
        std::vector<char*> vecArgv;
        for (const std::string& strArg : vecArgs)
            vecArgv.push_back(const_cast<char*>(strArg.c_str()));
        vecArgv.push_back(nullptr);
        ::execv(VELMORA_SETTINGS_CHILD, vecArgv.data());
        ::_exit(127);
    }
    ::close(hPipe[1]);
    child.hOutput = hPipe[0];
    return child;
}

// Reads the child's progress dots until nRounds arrived; false on a deadline
// or when the child ended first.
bool WaitForRounds(const CChild& child, long nRounds, std::chrono::seconds nDeadline)
{
    const auto tEnd = std::chrono::steady_clock::now() + nDeadline;
    long nSeen = 0;
    while (nSeen < nRounds)
    {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now());
        if (nLeft.count() <= 0)
            return false;
        pollfd poll{child.hOutput, POLLIN, 0};
        if (::poll(&poll, 1, static_cast<int>(nLeft.count())) <= 0)
            continue;
        char buffer[256];
        const ssize_t nRead = ::read(child.hOutput, buffer, sizeof buffer);
        if (nRead <= 0)
            return false;
        nSeen += nRead;
    }
    return true;
}

int WaitForExit(CChild& child)
{
    int nStatus = 0;
    ::waitpid(child.nPid, &nStatus, 0);
    ::close(child.hOutput);
    return nStatus;
}

// True when strText is RoundText(pszWhat, n) for some n >= 1, as the child
// writes it; *pnRound receives n.
bool IsRoundText(const std::string& strText, const char* pszWhat, long* pnRound = nullptr)
{
    const std::string strPrefix = std::string(pszWhat) + ":";
    if (strText.rfind(strPrefix, 0) != 0)
        return false;
    const long nRound = std::atol(strText.c_str() + strPrefix.size());
    if (nRound < 1)
        return false;
    const std::string strRound = std::to_string(nRound);
    const std::string strExpected = strPrefix + strRound + ":" +
                                    std::string(400, static_cast<char>('a' + nRound % 26)) + ":" + strRound;
    if (pnRound != nullptr)
        *pnRound = nRound;
    return strText == strExpected;
}

std::string IntegrityCheck(const std::string& strPath)
{
    sqlite3* pDb = nullptr;
    std::string strResult = "cannot open";
    if (sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* pStmt = nullptr;
        if (sqlite3_prepare_v2(pDb, "PRAGMA integrity_check", -1, &pStmt, nullptr) == SQLITE_OK &&
            sqlite3_step(pStmt) == SQLITE_ROW)
            strResult = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0));
        sqlite3_finalize(pStmt);
    }
    sqlite3_close(pDb);
    return strResult;
}
}

// Killed at several points of a long series of saves and marks, the child
// leaves a store that opens and holds, for every value, data some round wrote
// whole: the old or the new, never a mixture.
TEST(StoreCrash, KilledWriterLeavesEveryValueOldOrNew)
{
    CTempStore store;
    long nRoundsSoFar = 0;
    for (long nKillAfter : {1, 7, 25, 60})
    {
        SCOPED_TRACE("killed after " + std::to_string(nKillAfter) + " more rounds");
        CTempStore::CloseConnection();
        CChild child = Start({"velmora_settings_child", "crash"});
        ASSERT_GT(child.nPid, 0);
        const bool bReached = WaitForRounds(child, nKillAfter, std::chrono::seconds(30));
        ::kill(child.nPid, SIGKILL);
        const int nStatus = WaitForExit(child);
        ASSERT_TRUE(bReached);
        ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL);
        nRoundsSoFar += nKillAfter;

        EXPECT_EQ(IntegrityCheck(store.GetStorePath()), "ok");
        CSettingsRecord record = CSettingsStore().Load();
        CPasswordStore().Load(record.account);
        ASSERT_EQ(CSettingsStore::StoreError(), "");
        long nAccountRound = 0;
        EXPECT_TRUE(IsRoundText(record.account.strAccount, "account", &nAccountRound))
            << record.account.strAccount.substr(0, 40);
        EXPECT_TRUE(IsRoundText(record.strMailProgram, "program"));
        EXPECT_TRUE(IsRoundText(record.strSoundFile, "sound"));
        EXPECT_GE(record.nIntervalMinutes, 1);
        // Values are written in order within a round: the interval is from
        // the round of the account or the one before.
        EXPECT_TRUE(record.nIntervalMinutes == nAccountRound || record.nIntervalMinutes == nAccountRound - 1)
            << record.nIntervalMinutes << " vs " << nAccountRound;
        EXPECT_EQ(record.account.strPassword.rfind("pw", 0), 0u);
        EXPECT_TRUE(record.account.bRememberPassword);

        const StoreValueMap mapMarks = ReadKeyValues("Software\\Velmora\\" +
                                                     CSettingsStore::SealText(record.account.strServer) + "\\register\\mc");
        EXPECT_FALSE(mapMarks.empty());
        for (const auto& [strName, value] : mapMarks)
        {
            EXPECT_EQ(strName.rfind("uid-", 0), 0u) << strName;
            EXPECT_TRUE(value == Sz("0") || value == Sz("1")) << strName;
        }
        // The register only ever holds the last rounds' ids: the purge keeps up.
        EXPECT_LE(mapMarks.size(), 40u);
    }
}

// Two copies of the program saving and marking in one store at the same time
// both succeed and lose nothing.
TEST(StoreSharing, TwoProcessesWriteTogetherAndLoseNothing)
{
    CTempStore store;
    {
        CSettingsStore().Load();  // the store exists before the two start
    }
    CTempStore::CloseConnection();
    constexpr long ROUNDS = 1000;
    CChild childA = Start({"velmora_settings_child", "share", "A", std::to_string(ROUNDS)});
    CChild childB = Start({"velmora_settings_child", "share", "B", std::to_string(ROUNDS)});
    ASSERT_GT(childA.nPid, 0);
    ASSERT_GT(childB.nPid, 0);
    const int nStatusA = WaitForExit(childA);
    const int nStatusB = WaitForExit(childB);
    EXPECT_TRUE(WIFEXITED(nStatusA) && WEXITSTATUS(nStatusA) == 0);
    EXPECT_TRUE(WIFEXITED(nStatusB) && WEXITSTATUS(nStatusB) == 0);

    const StoreValueMap mapShared = ReadKeyValues("Software\\Velmora\\shared");
    EXPECT_EQ(mapShared.size(), static_cast<std::size_t>(2 * ROUNDS));
    const std::string strKey(VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES);
    for (const char* pszTag : {"A", "B"})
    {
        const StoreValueMap mapMarks = ReadKeyValues("Software\\Velmora\\" +
                                                     SealTextWithKey(strKey, "pop.shared.example") + "\\" + pszTag + "\\mc");
        EXPECT_EQ(mapMarks.size(), static_cast<std::size_t>(ROUNDS)) << pszTag;
        for (long n = 0; n < ROUNDS; ++n)
        {
            const std::string strId = std::string(pszTag) + "-" + std::to_string(n);
            EXPECT_EQ(mapShared.count(strId), 1u) << strId;
            ASSERT_EQ(mapMarks.count(strId), 1u) << strId;
            EXPECT_EQ(mapMarks.at(strId), Sz("1")) << strId;
        }
    }
    const CSettingsRecord record = CSettingsStore().Load();
    EXPECT_TRUE(record.account.strAccount == "A" || record.account.strAccount == "B");
    EXPECT_EQ(record.nIntervalMinutes, ROUNDS - 1);
}
