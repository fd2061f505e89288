// velmora-store import, run as the real program on files of 1, 10 and 100 MB
// that hold what stores hold (seen-message registers, binary values written
// as hex continued over many lines, long texts), each into a new store.
// References measured in the same run: copying the same file (reading it and
// writing it again), and parsing it alone in this process. Prints MB/s, their
// ratios, and the program's peak resident size per byte of the file (also
// less the peak of importing an almost empty file).
#include "store-tool/CRegFileParser.h"
#include "store-tool/CRegFile.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double MB = 1024.0 * 1024.0;

unsigned Random(unsigned& nSeed)
{
    nSeed = nSeed * 1103515245u + 12345u;
    return nSeed >> 16;
}

// "Name"=hex: and nBytes of random data with a zero byte, wrapped as the
// registry editor wraps it.
void AppendHexValue(std::string& strText, const char* pszName, std::size_t nBytes, unsigned& nSeed)
{
    static const char s_szDigits[] = "0123456789abcdef";
    std::string strLine = std::string("\"") + pszName + "\"=hex:";
    for (std::size_t n = 0; n < nBytes; ++n)
    {
        const unsigned nByte = n == 100 ? 0 : (Random(nSeed) & 0xFF);
        strLine += s_szDigits[nByte >> 4];
        strLine += s_szDigits[nByte & 15];
        if (n + 1 < nBytes)
        {
            strLine += ',';
            if (strLine.size() >= 76)
            {
                strText += strLine + "\\\r\n";
                strLine = "  ";
            }
        }
    }
    strText += strLine + "\r\n";
}

// A file of about nBytes: keys of three kinds in turn.
std::string MakeFile(std::size_t nBytes)
{
    std::string strText = "REGEDIT4\r\n\r\n";
    strText.reserve(nBytes + (1 << 20));
    unsigned nSeed = 12345;
    for (std::size_t nKey = 0; strText.size() < nBytes; ++nKey)
    {
        strText += "[HKEY_CURRENT_USER\\Software\\Velmora\\Bench" + std::to_string(nKey) + "\\acc\\mc]\r\n";
        switch (nKey % 3)
        {
        case 0:  // a register: 1,000 ids
            for (int n = 0; n < 1000; ++n)
            {
                char szLine[64];
                std::snprintf(szLine, sizeof szLine, "\"%08X%016zX\"=\"1\"\r\n", Random(nSeed), nKey * 1000 + n);
                strText += szLine;
            }
            break;
        case 1:  // a 64 KiB binary value with a zero byte, as hex
            AppendHexValue(strText, "blob", 65536, nSeed);
            break;
        default:  // long texts
            for (int n = 0; n < 16; ++n)
                strText += "\"text" + std::to_string(n) + "\"=\"" + std::string(4000, static_cast<char>('a' + n)) +
                           "\"\r\n";
            break;
        }
        strText += "\r\n";
    }
    return strText;
}

void WriteFile(const std::string& strPath, const std::string& strBytes)
{
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
}

struct CRun
{
    double dSeconds = 0;
    long nPeakKb = 0;
    int nExit = -1;
};

// velmora-store import FILE into the store strStore (a new one unless
// bKeepStore), output to /dev/null.
CRun Import(const std::string& strFile, const std::string& strStore, bool bKeepStore = false)
{
    if (!bKeepStore)
    {
        std::filesystem::remove(strStore);
        std::filesystem::remove(strStore + "-wal");
        std::filesystem::remove(strStore + "-shm");
    }
    CRun run;
    const auto tStart = Clock::now();
    const pid_t nPid = ::fork();
    if (nPid == 0)
    {
        ::setenv("VELMORA_STORE", strStore.c_str(), 1);
        const int hNull = ::open("/dev/null", O_WRONLY);
        ::dup2(hNull, 1);
        ::execl(VELMORA_STORE_TOOL, VELMORA_STORE_TOOL, "import", strFile.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int nStatus = 0;
    rusage usage{};
    ::wait4(nPid, &nStatus, 0, &usage);
    run.dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
    run.nPeakKb = usage.ru_maxrss;
    run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return run;
}

// Reads the file and writes it to a new one, in pieces of 1 MiB.
double Copy(const std::string& strFrom, const std::string& strTo)
{
    const auto tStart = Clock::now();
    const int hIn = ::open(strFrom.c_str(), O_RDONLY);
    const int hOut = ::open(strTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> vecBuffer(1 << 20);
    ssize_t nRead;
    while ((nRead = ::read(hIn, vecBuffer.data(), vecBuffer.size())) > 0)
        if (::write(hOut, vecBuffer.data(), static_cast<std::size_t>(nRead)) != nRead)
            break;
    ::close(hIn);
    ::close(hOut);
    const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
    std::filesystem::remove(strTo);
    return dSeconds;
}

class CCountingSink : public CRegFileSink
{
public:
    bool OnKey(const std::string&, std::string&) override { return true; }
    bool OnValue(const CRegFileValueView& value, std::string&) override
    {
        m_nBytes += value.strData.size();
        return true;
    }
    std::size_t m_nBytes = 0;
};

double Parse(const std::string& strFile)
{
    std::string strText;
    std::string strError;
    const auto tStart = Clock::now();
    CCountingSink sink;
    if (!CRegFile::ReadFile(strFile, strText, strError) || !CRegFileParser::Parse(strText, sink, strError))
        std::fprintf(stderr, "parse failed: %s\n", strError.c_str());
    return std::chrono::duration<double>(Clock::now() - tStart).count();
}
}

int main(int argc, char** argv)
{
    std::vector<std::size_t> vecSizes;
    for (int n = 1; n < argc; ++n)
        vecSizes.push_back(static_cast<std::size_t>(std::atof(argv[n]) * MB));
    if (vecSizes.empty())
        vecSizes = {std::size_t(1 * MB), std::size_t(10 * MB), std::size_t(100 * MB)};

    char szFolder[] = "/tmp/velmora-import-bench-XXXXXX";
    if (::mkdtemp(szFolder) == nullptr)
        return 1;
    const std::string strFolder = szFolder;
    const std::string strStore = strFolder + "/store.sqlite3";
    const std::string strTiny = strFolder + "/tiny.reg";
    WriteFile(strTiny, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n\"a\"=\"1\"\r\n");
    const CRun base = Import(strTiny, strStore);

    std::printf("velmora-store import: best of 3 (1 for 100 MB and more); copy = read the file and write it again\n");
    std::printf("resident size of an import of an almost empty file: %.1f MB\n\n", base.nPeakKb / 1024.0);
    std::printf("%10s %10s %11s %11s %8s %11s %8s %11s %11s %11s\n", "file MB", "import s", "import MB/s",
                "copy MB/s", "ratio", "parse MB/s", "ratio", "peak MB", "peak/file", "(-base)/file");
    int nResult = 0;
    for (std::size_t nSize : vecSizes)
    {
        const std::string strFile = strFolder + "/bench.reg";
        WriteFile(strFile, MakeFile(nSize));
        const double dMb = static_cast<double>(std::filesystem::file_size(strFile)) / MB;
        const int nRounds = dMb >= 100 ? 1 : 3;
        CRun best;
        best.dSeconds = 1e300;
        double dCopy = 1e300;
        double dParse = 1e300;
        for (int nRound = 0; nRound < nRounds; ++nRound)
        {
            const CRun run = Import(strFile, strStore);
            if (run.nExit != 0)
            {
                std::fprintf(stderr, "import failed with status %d\n", run.nExit);
                nResult = 1;
            }
            if (run.dSeconds < best.dSeconds)
                best.dSeconds = run.dSeconds;
            best.nPeakKb = std::max(best.nPeakKb, run.nPeakKb);
            dCopy = std::min(dCopy, Copy(strFile, strFolder + "/copy.reg"));
            dParse = std::min(dParse, Parse(strFile));
        }
        const double dImportRate = dMb / best.dSeconds;
        const double dPeakMb = best.nPeakKb / 1024.0;
        std::printf("%10.1f %10.2f %11.1f %11.1f %8.4f %11.1f %8.3f %11.1f %11.2f %11.2f\n", dMb, best.dSeconds,
                    dImportRate, dMb / dCopy, dImportRate / (dMb / dCopy), dMb / dParse, dImportRate / (dMb / dParse),
                    dPeakMb, dPeakMb / dMb, (dPeakMb - base.nPeakKb / 1024.0) / dMb);
        std::fflush(stdout);
        std::filesystem::remove(strFile);
    }
    // The other end: a file that is one value at the 16 MiB limit, where the
    // file's text and SQLite's record of the value are both held: as a text,
    // as hex, and as a text that changes another one the store holds.
    // The files are made as they are needed: this process holds none of
    // them when it starts the program (a child's peak counts from the fork).
    std::printf("\n");
    const std::string strKey = "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\x]\r\n";
    auto fnTextFile = [&strKey](char chFill) {
        return strKey + "\"t\"=\"" + std::string(CRegFileParser::MAX_DATA_BYTES - 1, chFill) + "\"\r\n";
    };
    auto fnHexFile = [&strKey] {
        std::string strText = strKey;
        unsigned nSeed = 777;
        AppendHexValue(strText, "t", CRegFileParser::MAX_DATA_BYTES, nSeed);
        return strText;
    };
    const std::string strOther = strFolder + "/other-value.reg";
    WriteFile(strOther, fnTextFile('u'));
    struct
    {
        const char* pszWhat;
        std::function<std::string()> fnFile;
        bool bOverOther;  // the store holds the same value with other data
    } const singles[] = {
        {"text value", [&] { return fnTextFile('t'); }, false},
        {"hex value", fnHexFile, false},
        {"text value over another", [&] { return fnTextFile('t'); }, true},
    };
    for (const auto& single : singles)
    {
        const std::string strFile = strFolder + "/one-value.reg";
        WriteFile(strFile, single.fnFile());
        const double dMb = static_cast<double>(std::filesystem::file_size(strFile)) / MB;
        if (single.bOverOther && Import(strOther, strStore).nExit != 0)
            nResult = 1;
        const CRun run = Import(strFile, strStore, single.bOverOther);
        if (run.nExit != 0)
            nResult = 1;
        const double dPeakMb = run.nPeakKb / 1024.0;
        std::printf("one 16 MiB %s (%.1f MB file): %.2f s, %.1f MB/s, peak %.1f MB = %.2f x the file, "
                    "%.2f x less the base\n",
                    single.pszWhat, dMb, run.dSeconds, dMb / run.dSeconds, dPeakMb, dPeakMb / dMb,
                    (dPeakMb - base.nPeakKb / 1024.0) / dMb);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(strFolder);
    return nResult;
}
