// Encipher in ECB over 16-byte blocks with a 16-byte key, buffers of 80 bytes
// (one sealing) and 64 KiB, against OpenSSL's AES-128-ECB through EVP in the
// same run. OpenSSL reads OPENSSL_ia32cap once at start-up, so the program runs
// itself again with the AES instructions (and then SSSE3 as well) masked off;
// every process measures both sides and reports its own ratio.
#include "sealing/CRijndaelCipher.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
const unsigned char s_key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
// Only its presence is tested, not its value. RunChild sets it so that main, in a child, prints
// its ratios and returns before it would start children of its own.
const char* const CHILD_VARIABLE = "VELMORA_CIPHER_BENCH_CHILD";

void BM_VelmoraEcb(benchmark::State& state)
{
    const auto nLength = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in(nLength, 0x5A), out(nLength);
    CRijndaelCipher cipher;
    // Set once outside the timed loop, so the key's set-up is not part of the measured rate.
    cipher.SetKey(s_key, nullptr, 16, 16);
    for (auto _ : state)
    {
        cipher.Encipher(in.data(), out.data(), nLength, CRijndaelCipher::ModeEcb);
        // These two make the output count as read, so that the compiler can't drop the writes to
        // it.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Yields the bytes_per_second counter that CCollectingReporter looks for; without it main
    // would find no rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(nLength));
}

void BM_OpenSslEcb(benchmark::State& state)
{
    const auto nLength = static_cast<int>(state.range(0));
    std::vector<unsigned char> in(static_cast<std::size_t>(nLength), 0x5A), out(static_cast<std::size_t>(nLength) + 16);
    EVP_CIPHER_CTX* pContext = EVP_CIPHER_CTX_new();
    if (pContext == nullptr || EVP_EncryptInit_ex(pContext, EVP_aes_128_ecb(), nullptr, s_key, nullptr) != 1)
    {
        state.SkipWithError("EVP_EncryptInit_ex failed");
        EVP_CIPHER_CTX_free(pContext);
        return;
    }
    // Both sizes are whole blocks (80 is 5 of 16 bytes), so without padding an update leaves
    // nothing over and the context serves all iterations without a final call.
    EVP_CIPHER_CTX_set_padding(pContext, 0);
    for (auto _ : state)
    {
        int nOut = 0;
        EVP_EncryptUpdate(pContext, out.data(), &nOut, in.data(), nLength);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(pContext);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * nLength);
}

// The argument becomes part of the run's name, as in BM_VelmoraEcb/65536. main builds the same
// names from "80" and "65536", so a changed size must be changed there too.
BENCHMARK(BM_VelmoraEcb)->Arg(80)->Arg(64 * 1024);
BENCHMARK(BM_OpenSslEcb)->Arg(80)->Arg(64 * 1024);

// The console table, plus bytes per second by run name.
class CCollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            // Runs that failed are left out, and a later run of the same name overwrites an
            // earlier one.
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && !run.error_occurred)
                m_rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_rates;
};

// "BM_VelmoraEcb/80", or its median when repetitions were asked for.
double Rate(const std::map<std::string, double>& rates, const std::string& strName)
{
    auto it = rates.find(strName + "_median");
    if (it == rates.end())
        it = rates.find(strName);
    return it == rates.end() ? 0.0 : it->second;
}

// Runs this program again with OPENSSL_ia32cap set; returns the child's ratios
// (name -> value) read from its standard output.
std::map<std::string, double> RunChild(char** argv, const char* pszCapabilities)
{
    std::map<std::string, double> ratios;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return ratios;
    const pid_t nPid = fork();
    if (nPid == 0)
    {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        setenv("OPENSSL_ia32cap", pszCapabilities, 1);
        setenv(CHILD_VARIABLE, "1", 1);
        execv("/proc/self/exe", argv);
        // Reached only if execv fails; _exit leaves without running the exit handlers inherited
        // from the parent.
        _exit(127);
    }
    // The parent must give up its own write end, or fscanf would wait forever for an end of file
    // after the child is gone.
    close(pipeEnds[1]);
    if (nPid < 0)
    {
        close(pipeEnds[0]);
        return ratios;
    }
    FILE* pFile = fdopen(pipeEnds[0], "r");
    char name[128];
    double nValue = 0;
    while (pFile != nullptr && std::fscanf(pFile, "RATIO %127s %lf\n", name, &nValue) == 2)
        ratios[name] = nValue;
    if (pFile != nullptr)
        std::fclose(pFile);
    int nStatus = 0;
    // Waiting comes after the reading: a child blocked on a full pipe would never exit.
    waitpid(nPid, &nStatus, 0);
    return ratios;
}
}  // namespace

int main(int argc, char** argv)
{
    const bool bChild = std::getenv(CHILD_VARIABLE) != nullptr;
    // Initialize takes its own flags out of argv, so this earlier copy lets the children run with
    // the same filter and repetitions. execv needs the closing null.
    std::vector<char*> originalArgs(argv, argv + argc);
    originalArgs.push_back(nullptr);

    benchmark::Initialize(&argc, argv);
    CCollectingReporter reporter;
    if (bChild)
        reporter.SetOutputStream(&std::cerr);  // standard output carries the ratios
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::map<std::string, double> ownRatios;
    for (const char* pszSize : {"80", "65536"})
    {
        const double nOpenSsl = Rate(reporter.m_rates, std::string("BM_OpenSslEcb/") + pszSize);
        const double nVelmora = Rate(reporter.m_rates, std::string("BM_VelmoraEcb/") + pszSize);
        // A filter may have left one side out; then the size gets no ratio. Rates of 1 and 4 GB/s
        // would give 0.25.
        if (nOpenSsl > 0 && nVelmora > 0)
            ownRatios[pszSize] = nVelmora / nOpenSsl;
    }
    if (bChild)
    {
        for (const auto& [strSize, nRatio] : ownRatios)
            std::printf("RATIO %s %.4f\n", strSize.c_str(), nRatio);
        return 0;
    }

    // Pushes the parent's table out before the headings and the children's tables, which go to
    // standard error, so the order holds on a shared terminal.
    std::fflush(stdout);
    std::cerr << "\nOpenSSL without AES instructions (OPENSSL_ia32cap=~0x200000000000000):\n";
    const auto withoutAes = RunChild(originalArgs.data(), "~0x200000000000000");
    std::cerr << "\nOpenSSL without AES instructions and SSSE3 (OPENSSL_ia32cap=~0x200020000000000):\n";
    const auto withoutSsse3 = RunChild(originalArgs.data(), "~0x200020000000000");

    std::printf("\nEncipher (ECB, AES-128) speed as a fraction of OpenSSL's AES-128-ECB, same run:\n");
    std::printf("%-10s %18s %22s %28s\n", "buffer", "OpenSSL with AES", "OpenSSL without AES", "OpenSSL without AES, SSSE3");
    for (const char* pszSize : {"80", "65536"})
    {
        auto value = [&](const std::map<std::string, double>& m) {
            const auto it = m.find(pszSize);
            return it == m.end() ? 0.0 : it->second;
        };
        std::printf("%-10s %18.3f %22.3f %28.3f\n", pszSize, value(ownRatios), value(withoutAes), value(withoutSsse3));
    }
    // Only this process's own ratios decide the status; a child that gave none shows as 0.000 in
    // its column.
    return ownRatios.empty() ? 1 : 0;
}
