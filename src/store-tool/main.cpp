// velmora-store: the settings and registers of Velmora as a registry-editor
// text file, for scripting them or moving them from the Windows program.
#include "core/CProgramNames.h"
#include "store/CRegistryStore.h"
#include "res/ProgramNames.h"
#include "settings/CSettingsStore.h"
#include "store-tool/CRegFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
int Usage(std::FILE* pOut)
{
    std::fputs("usage: velmora-store export [FILE]   write HKEY_CURRENT_USER\\Software\\Velmora as REGEDIT4 text\n"
               "                                     (to standard output without FILE)\n"
               "       velmora-store import FILE     merge a REGEDIT4 or version 5.00 file into the store\n"
               "                                     and list each value it added or changed\n",
               pOut);
    return pOut == stdout ? 0 : 2;
}

int Fail(const std::string& strMessage)
{
    std::fprintf(stderr, "velmora-store: %s\n", strMessage.c_str());
    return 1;
}

int Export(const char* pszFile)
{
    std::vector<CRegFileKey> vecKeys;
    std::string strError;
    std::string strText;
    if (!CRegFile::ReadStore(vecKeys, strError) || !CRegFile::Format(vecKeys, strText, strError))
        return Fail(strError);
    if (pszFile == nullptr)
    {
        std::cout.write(strText.data(), static_cast<std::streamsize>(strText.size()));
        std::cout.flush();
        return std::cout ? 0 : Fail("cannot write to standard output");
    }
    // A new file renamed into place: an export that fails leaves no half
    // file. It holds the sealed password, so it is private like the store.
    const std::string strTemp = std::string(pszFile) + ".velmora-new";
    const int hFile = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (hFile < 0 || ::fchmod(hFile, 0600) != 0)
    {
        const std::string strReason = std::strerror(errno);
        if (hFile >= 0)
            ::close(hFile);
        return Fail(std::string("cannot write ") + pszFile + ": " + strReason);
    }
    // The reason is the errno of the call that failed: the write's, else the
    // close's (a full disk or a network file system may tell only there).
    int nError = 0;
    std::size_t nDone = 0;
    while (nDone < strText.size())
    {
        const ssize_t nWritten = ::write(hFile, strText.data() + nDone, strText.size() - nDone);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
        {
            nError = nWritten < 0 ? errno : EIO;
            break;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    if (::close(hFile) != 0 && nError == 0)
        nError = errno;
    if (nError != 0)
    {
        std::remove(strTemp.c_str());
        return Fail(std::string("cannot write ") + pszFile + ": " + std::strerror(nError));
    }
    if (std::rename(strTemp.c_str(), pszFile) != 0)
    {
        const std::string strReason = std::strerror(errno);
        std::remove(strTemp.c_str());
        return Fail(std::string("cannot write ") + pszFile + ": " + strReason);
    }
    return 0;
}

int Import(const char* pszFile)
{
    std::string strText;
    std::string strError;
    if (!CRegFile::ReadFile(pszFile, strText, strError))
        return Fail(strError);
    // The changes are told once the import has been committed; until then
    // they wait in a file of their own, however many there are.
    std::FILE* pChanges = std::tmpfile();
    if (pChanges == nullptr)
        return Fail(std::string("cannot make a temporary file: ") + std::strerror(errno));
    if (!CRegFile::Import(strText, pszFile, pChanges, strError))
    {
        std::fclose(pChanges);
        return Fail(strError);
    }
    strText = std::string();
    std::rewind(pChanges);
    char szBuffer[65536];
    std::size_t nRead;
    while ((nRead = std::fread(szBuffer, 1, sizeof szBuffer, pChanges)) > 0)
        std::fwrite(szBuffer, 1, nRead, stdout);
    const bool bRead = !std::ferror(pChanges);
    std::fclose(pChanges);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !bRead)
        return Fail("the store was imported, but the list of changes could not be written in full");
    return 0;
}
}

int main(int argc, char** argv)
{
    CProgramNames::Set(ProgramNames());
    CSettingsStore::OpenStore();
    const std::string strCommand = argc > 1 ? argv[1] : "";
    // No window to keep alive here: wait for another writer a while.
    CRegistryStore::SetBusyTimeout(10000);
    // Well above the page cache of a store of small values; a value of
    // many megabytes then has the cache recycled while it is written.
    CRegistryStore::SetMemoryLimit(std::int64_t(8) << 20);
    if (strCommand == "--help" || strCommand == "-h" || strCommand == "help")
        return Usage(stdout);
    if (strCommand == "export" && argc <= 3)
        return Export(argc == 3 ? argv[2] : nullptr);
    if (strCommand == "import" && argc == 3)
        return Import(argv[2]);
    return Usage(stderr);
}
