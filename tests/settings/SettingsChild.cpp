// The child program of the crash and two-process tests: saves settings and
// marks register entries in the store named by VELMORA_STORE.
//
//   velmora_settings_child crash        saves and marks until killed, writing
//                                       one '.' to standard output per round
//   velmora_settings_child share TAG N  N rounds of saves, marks and writes to
//                                       a shared key; exit 0 when every one
//                                       succeeded
//   velmora_settings_child lock SERVER ACCOUNT
//                                       holds the register lock of that
//                                       account, writes "locked\n", and keeps
//                                       it until standard input ends
#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"
#include "settings/CPasswordStore.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Every text of round n carries n, and is long enough that a torn write shows.
std::string RoundText(const char* pszWhat, long nRound)
{
    const std::string strRound = std::to_string(nRound);
    return std::string(pszWhat) + ":" + strRound + ":" + std::string(400, static_cast<char>('a' + nRound % 26)) + ":" +
           strRound;
}

int Crash()
{
    CSettingsStore store;
    CPasswordStore passwords;
    CSettingsRecord record = store.Load();
    // A register of its own per account text would grow without end; the
    // register of one fixed account takes the marks.
    CSeenRegister seen(record.account.strServer, "register");
    for (long nRound = 1;; ++nRound)
    {
        record.account.strAccount = RoundText("account", nRound);
        record.strMailProgram = RoundText("program", nRound);
        record.strSoundFile = RoundText("sound", nRound);
        record.nIntervalMinutes = static_cast<int>(nRound);
        store.Save(record);
        record.account.strPassword = "pw" + std::to_string(nRound);
        record.account.bRememberPassword = true;
        passwords.Save(record.account);

        seen.Reset();
        for (long nId = nRound; nId < nRound + 20; ++nId)
            seen.MarkSeen("uid-" + std::to_string(nId));
        seen.PurgeUnseen();
        seen.CommitMarks();

        if (::write(STDOUT_FILENO, ".", 1) != 1)
            return 1;
    }
}

int Share(const std::string& strTag, long nRounds)
{
    // Each copy waits for the other's write as velmora-store and --check do,
    // not for the window's 100 ms: the test is about what two writers keep,
    // and a loaded machine can hold one write past 100 ms.
    CRegistryStore::SetBusyTimeout(10000);
    CSettingsStore store;
    CSettingsRecord record = store.Load();
    record.account.strServer = "pop.shared.example";
    CSeenRegister seen(record.account.strServer, strTag);
    for (long nRound = 0; nRound < nRounds; ++nRound)
    {
        record.account.strAccount = strTag;
        record.nIntervalMinutes = static_cast<int>(nRound);
        store.Save(record);
        // A check that finds every message so far: one more each round.
        seen.Reset();
        for (long nId = 0; nId <= nRound; ++nId)
            seen.MarkSeen(strTag + "-" + std::to_string(nId));
        seen.PurgeUnseen();
        if (seen.CommitMarks() != ERROR_SUCCESS)
        {
            std::fprintf(stderr, "%s: register commit %ld failed\n", strTag.c_str(), nRound);
            return 1;
        }

        CRegKey key;
        if (key.Create("Software\\Velmora\\shared") != ERROR_SUCCESS ||
            key.SetString(strTag + "-" + std::to_string(nRound), strTag) != ERROR_SUCCESS)
        {
            std::fprintf(stderr, "%s: write %ld failed\n", strTag.c_str(), nRound);
            return 1;
        }
    }
    if (!CSettingsStore::StoreError().empty())
    {
        std::fprintf(stderr, "%s: %s\n", strTag.c_str(), CSettingsStore::StoreError().c_str());
        return 1;
    }
    return 0;
}
}

int Lock(const std::string& strServer, const std::string& strAccount)
{
    CSeenRegister seen(strServer, strAccount);
    if (seen.TryLock() != ERROR_SUCCESS)
        return 1;
    if (::write(STDOUT_FILENO, "locked\n", 7) != 7)
        return 1;
    char ch = 0;
    while (::read(STDIN_FILENO, &ch, 1) > 0)
    {
    }
    return 0;
}

int main(int argc, char** argv)
{
    CSettingsStore::OpenStore();
    const std::string strMode = argc > 1 ? argv[1] : "";
    if (strMode == "crash")
        return Crash();
    if (strMode == "share" && argc > 3)
        return Share(argv[2], std::atol(argv[3]));
    if (strMode == "lock" && argc > 3)
        return Lock(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s crash | share TAG ROUNDS | lock SERVER ACCOUNT\n", argv[0]);
    return 2;
}
