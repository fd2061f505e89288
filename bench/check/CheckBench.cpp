// Time and memory of one whole check (login, STAT, one UIDL per message, the
// register in a real store, QUIT) of 1,000 to 100,000 messages on a private
// Dovecot, against a minimal blocking client that sends the same commands to
// the same server in the same run: the round-trip floor of this design.
#include "fixtures/CDovecotServer.h"
#include "fixtures/CTempStore.h"
#include "pop3/CPop3Socket.h"
#include "pop3/CReplyFramer.h"
#include "settings/CSettings.h"
#include "fixtures/CTestCertificates.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// VmRSS or VmHWM of this process in KiB.
long StatusKib(const char* pszField)
{
    std::ifstream status("/proc/self/status");
    std::string strLine;
    const std::string strField = std::string(pszField) + ":";
    while (std::getline(status, strLine))
        if (strLine.compare(0, strField.size(), strField) == 0)
            return std::atol(strLine.c_str() + strField.size());
    return -1;
}

// Starts a new peak (VmHWM) at the current resident size.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The floor: the session's command sequence over a blocking socket, replies
// framed by the session's own framer, no register.
class CBlockingClient
{
public:
    bool Check(std::uint16_t nPort, const std::string& strUser, const std::string& strPass, int& nMessages)
    {
        m_hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(nPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int nOne = 1;
        ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
        bool bOk = ::connect(m_hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        bOk = bOk && Reply() && Command("user " + strUser) && Reply() && Command("pass " + strPass)
              && Reply() && Command("stat") && Reply();
        nMessages = 0;
        if (bOk)
        {
            std::istringstream reply(m_strReply);
            std::string strStatus;
            reply >> strStatus >> nMessages;
        }
        for (int i = 1; bOk && i <= nMessages; ++i)
        {
            bOk = Command("uidl " + std::to_string(i)) && Reply();
            std::istringstream reply(m_strReply);
            std::string strStatus, strUid;
            int nNumber = 0;
            reply >> strStatus >> nNumber >> strUid;
            bOk = bOk && !strUid.empty();
        }
        bOk = bOk && Command("quit") && Command("quit");
        ::close(m_hSocket);
        m_framer.Reset();
        return bOk;
    }

private:
    bool Command(const std::string& strLine)
    {
        const std::string strCommand = strLine + "\r\n";
        return ::send(m_hSocket, strCommand.data(), strCommand.size(), MSG_NOSIGNAL)
               == static_cast<ssize_t>(strCommand.size());
    }
    bool Reply()
    {
        for (;;)
        {
            const int nResult = m_framer.Next(false, m_strReply);
            if (nResult == CReplyFramer::REPLY_COMPLETE)
                return !CReplyFramer::IsNegative(m_strReply);
            if (nResult == CReplyFramer::REPLY_TOO_LONG)
                return false;
            char szBuffer[CPop3Socket::RECEIVE_BLOCK];
            const ssize_t nRead = ::recv(m_hSocket, szBuffer, sizeof szBuffer, 0);
            if (nRead <= 0)
                return false;
            m_framer.Append(std::string_view(szBuffer, static_cast<std::size_t>(nRead)));
        }
    }

    int m_hSocket = -1;
    CReplyFramer m_framer;
    std::string m_strReply;
};

class CBenchOwner : public CPop3Owner
{
public:
    void OnPop3Event(int nCode) override
    {
        if (nCode == EV_RESULT)
            m_bResult = true;
        if (nCode == EV_CLOSE)
        {
            m_bClosed = true;
            m_loop.quit();
        }
    }
    QEventLoop m_loop;
    bool m_bResult = false;
    bool m_bClosed = false;
};

// One check by the session, as the main window runs it. False when it did not
// end with a result within the guard time.
bool SessionCheck(CPop3Socket& pop3, CSettings* pSettings, CDovecotServer& dovecot, int& nNew,
                  int nSecurity = SEC_NONE, const std::string& strCaFile = {})
{
    CBenchOwner owner;
    if (pop3.IsOpen())
        pop3.Abort();
    pop3.SetOwner(&owner);
    pop3.SetSettings(pSettings);
    pop3.SetCredentials(dovecot.User(), dovecot.Password());
    pop3.SetSecurity(nSecurity, {strCaFile, {}});
    pop3.Create(0, SOCK_STREAM, FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE, nullptr);
    pop3.ConnectToServer(nSecurity == SEC_TLS ? "127.0.0.1:" + std::to_string(dovecot.TlsPort()) : dovecot.Server());
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &owner.m_loop, &QEventLoop::quit);
    guard.start(600000);
    owner.m_loop.exec();
    nNew = pop3.GetNewCount();
    pop3.SetOwner(nullptr);
    return owner.m_bClosed && owner.m_bResult;
}

double Median(std::vector<double> vecValues)
{
    std::sort(vecValues.begin(), vecValues.end());
    return vecValues[vecValues.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> vecSizes;
    for (int i = 1; i < argc; ++i)
        vecSizes.push_back(std::atoi(argv[i]));
    if (vecSizes.empty())
        vecSizes = {1000, 10000, 100000};

    // Dovecot serves clear text and, on its TLS port, a certificate of the
    // test authority, for the TLS row.
    CTestCertificates certificates;
    std::string strError;
    if (!certificates.Make(strError))
    {
        std::cerr << "velmora_check_bench: " << strError << "\n";
        return 1;
    }
    CDovecotServer dovecot;
    if (!dovecot.Start({certificates.CertFile(CTestCertificates::CERT_GOOD),
                        certificates.KeyFile(CTestCertificates::CERT_GOOD)},
                       strError))
    {
        std::cerr << "velmora_check_bench: " << strError << "\n";
        return 1;
    }
    CTempStore store;
    CSettings settings;
    settings.SetServer(dovecot.Server());
    settings.SetAccount(dovecot.User());
    CPop3Socket pop3;
    CBlockingClient floor;

    // check: nothing new, the register known; no-reg: the same check without
    // a register (session and socket alone); first: the check that records
    // the messages just delivered; peak +KiB: how far the resident size rose
    // above its level before a check, at most; RSS: resident size afterwards.
    std::printf("%9s %13s %13s %7s %13s %7s %13s %13s %10s\n", "messages", "floor us/msg", "check us/msg",
                "ratio", "no-reg us/msg", "ratio", "first us/msg", "peak +KiB", "RSS KiB");
    int nInBox = 0;
    for (int nSize : vecSizes)
    {
        dovecot.AddMessages(nSize - nInBox);
        nInBox = nSize;
        int nCounted = 0;
        // Dovecot indexes the new files on the first session; not timed.
        if (!floor.Check(dovecot.Port(), dovecot.User(), dovecot.Password(), nCounted) || nCounted != nSize)
        {
            std::cerr << "velmora_check_bench: the floor client counted " << nCounted << " of " << nSize
                      << "\n" << dovecot.LogText();
            return 1;
        }
        // The first check after the new messages arrived records them.
        int nNew = 0;
        ResetPeak();
        const long nFirstBefore = StatusKib("VmRSS");
        Clock::time_point start = Clock::now();
        if (!SessionCheck(pop3, &settings, dovecot, nNew))
        {
            std::cerr << "velmora_check_bench: the check did not finish: " << pop3.GetStatusText() << "\n";
            return 1;
        }
        const double dFirstUs = MicrosecondsSince(start);
        long nPeakGrowth = StatusKib("VmHWM") - nFirstBefore;

        // Then the daily case: everything known, nothing new. Alternated, so
        // that both see the same machine.
        const int nRounds = nSize >= 100000 ? 3 : 5;
        std::vector<double> vecFloor, vecCheck, vecBare;
        for (int nRound = 0; nRound < nRounds; ++nRound)
        {
            start = Clock::now();
            floor.Check(dovecot.Port(), dovecot.User(), dovecot.Password(), nCounted);
            vecFloor.push_back(MicrosecondsSince(start));

            ResetPeak();
            const long nBefore = StatusKib("VmRSS");
            start = Clock::now();
            const bool bOk = SessionCheck(pop3, &settings, dovecot, nNew);
            vecCheck.push_back(MicrosecondsSince(start));
            nPeakGrowth = std::max(nPeakGrowth, StatusKib("VmHWM") - nBefore);

            // The session and socket alone: the same check with no register.
            start = Clock::now();
            SessionCheck(pop3, nullptr, dovecot, nNew);
            vecBare.push_back(MicrosecondsSince(start));
            if (!bOk || nNew != 0)
            {
                std::cerr << "velmora_check_bench: a repeated check failed or found " << nNew << " new\n";
                return 1;
            }
        }
        const double dFloor = Median(vecFloor) / nSize;
        const double dCheck = Median(vecCheck) / nSize;
        const double dBare = Median(vecBare) / nSize;
        std::printf("%9d %13.2f %13.2f %7.2f %13.2f %7.2f %13.2f %13ld %10ld\n", nSize, dFloor, dCheck,
                    dCheck / dFloor, dBare, dBare / dFloor, dFirstUs / nSize, nPeakGrowth,
                    StatusKib("VmRSS"));
        std::fflush(stdout);
    }

    // What TLS adds to one check: the same mailbox checked over TLS from the
    // first byte and in clear text, alternated, the register known.
    {
        int nNew = 0;
        if (!SessionCheck(pop3, &settings, dovecot, nNew, SEC_TLS, certificates.CaFile()))
        {
            std::cerr << "velmora_check_bench: the TLS check did not finish: " << pop3.GetStatusText() << "\n";
            return 1;
        }
        constexpr int TLS_ROUNDS = 15;
        std::vector<double> vecTls, vecClear;
        for (int nRound = 0; nRound < TLS_ROUNDS; ++nRound)
        {
            Clock::time_point start = Clock::now();
            const bool bTls = SessionCheck(pop3, &settings, dovecot, nNew, SEC_TLS, certificates.CaFile());
            vecTls.push_back(MicrosecondsSince(start));
            start = Clock::now();
            const bool bClear = SessionCheck(pop3, &settings, dovecot, nNew);
            vecClear.push_back(MicrosecondsSince(start));
            if (!bTls || !bClear)
            {
                std::cerr << "velmora_check_bench: a TLS or clear-text check failed\n";
                return 1;
            }
        }
        const double dTls = Median(vecTls) / 1000.0;
        const double dClear = Median(vecClear) / 1000.0;
        std::printf("\nTLS (%d messages, median of %d): TLS check %.2f ms, clear-text check %.2f ms, ratio %.2f, "
                    "TLS adds %.2f ms\n",
                    nInBox, TLS_ROUNDS, dTls, dClear, dTls / dClear, dTls - dClear);
    }
    return 0;
}
