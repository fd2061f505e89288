// One whole check of 1,000 to 100,000 messages on a private Dovecot, on
// loopback and through a relay that delays each direction by 20 ms: Velmora's
// check with the register knowing every message (second) and with a register
// that knows none (first), against `fetchmail --check` (its id file knowing
// every message) and, on loopback, a minimal blocking client that asks for
// each message's id with its own UIDL command. Every client talks to Dovecot
// through the relay, and every time is the relay's: time on the wire, from
// the accept of the connection to the client's QUIT. Medians of a few runs.
// Also the resident size before and after a check of the largest mailbox, and
// what TLS adds to one check (on loopback, each check's own clock).
#include "CDelayProxy.h"
#include "fixtures/CDovecotServer.h"
#include "fixtures/CTestCertificates.h"
#include "fixtures/CTempStore.h"
#include "pop3/CPop3Session.h"
#include "pop3/CReplyFramer.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// VmRSS of this process in KiB.
long ResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string strLine;
    while (std::getline(status, strLine))
        if (strLine.compare(0, 6, "VmRSS:") == 0)
            return std::atol(strLine.c_str() + 6);
    return -1;
}

// The last check's status, for the failure messages.
std::string s_strLastStatus;

// The per-message client: the session's former command sequence (one UIDL
// per message) over a blocking socket, no register.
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
            char szBuffer[CPop3Session::RECEIVE_BLOCK];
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

// fetchmail in check mode, with a run-control file and an id file of its own
// in a private folder (FETCHMAILHOME), polling the relay.
class CFetchmail
{
public:
    bool SetUp(std::uint16_t nPort, const std::string& strUser, const std::string& strPass)
    {
        if (!m_dir.isValid())
            return false;
        m_strRc = m_dir.filePath(QStringLiteral("fetchmailrc")).toStdString();
        std::ofstream rc(m_strRc);
        rc << "set no syslog\n"
           << "poll 127.0.0.1 with proto POP3 port " << nPort << " uidl\n"
           << "  user \"" << strUser << "\" there with password \"" << strPass << "\" is \"" << strUser
           << "\" here sslproto ''\n";
        rc.close();
        return ::chmod(m_strRc.c_str(), 0600) == 0;
    }

    // A run that fetches every message it does not know yet (kept on the
    // server, delivered nowhere), so that its id file knows every message.
    bool LearnAll() { return Run({"--keep", "--bsmtp", "/dev/null"}) == 0; }
    // The check: exit status 0 when there is new mail, 1 when there is none.
    int Check() { return Run({"--check"}); }

private:
    int Run(const std::vector<std::string>& vecArgs)
    {
        QProcess process;
        QStringList args = {QStringLiteral("--fetchmailrc"), QString::fromStdString(m_strRc), QStringLiteral("--idfile"),
                            m_dir.filePath(QStringLiteral("fetchids")), QStringLiteral("--nosyslog"),
                            // Plain POP3 as Velmora speaks it: no STLS.
                            QStringLiteral("--sslproto"), QString()};
        for (const std::string& strArg : vecArgs)
            args << QString::fromStdString(strArg);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FETCHMAILHOME"), m_dir.path());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("fetchmail"), args);
        if (!process.waitForFinished(1800000))
        {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        m_strOutput = process.readAll().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

public:
    std::string m_strOutput;

private:
    QTemporaryDir m_dir;
    std::string m_strRc;
};

// One check by the session, as the check core runs it. False when it did not
// end with a result within the guard time.
bool SessionCheck(CPop3Session& session, CSeenRegister* pSeen, CDovecotServer& dovecot, const std::string& strServer,
                  int& nNew, ESecurity eSecurity = ESecurity::None, const std::string& strCaFile = {})
{
    QEventLoop loop;
    std::optional<CCheckOutcome> outcome;
    const QMetaObject::Connection connection =
        QObject::connect(&session, &CMailSession::Finished, &loop, [&](const CCheckOutcome& result) {
            outcome = result;
            loop.quit();
        });
    CSessionRequest request;
    request.strServer = strServer;
    request.strAccount = dovecot.User();
    request.strPassword = dovecot.Password();
    request.eSecurity = eSecurity;
    request.tls = {strCaFile, {}};
    session.Start(request, pSeen);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(600000);
    loop.exec();
    QObject::disconnect(connection);
    s_strLastStatus = outcome ? std::to_string(static_cast<int>(outcome->eStatus)) : std::string("none");
    nNew = outcome ? outcome->nNew : 0;
    return outcome && outcome->HasResult();
}

double Median(std::vector<double> vecValues)
{
    std::sort(vecValues.begin(), vecValues.end());
    return vecValues[vecValues.size() / 2];
}

// The median wire time of nRounds runs of fnRun, in milliseconds; -1 when a
// run failed or the relay saw no QUIT.
double WireMs(CDelayProxy& proxy, int nRounds, const std::function<bool()>& fnRun)
{
    std::vector<double> vecTimes;
    for (int nRound = 0; nRound < nRounds; ++nRound)
    {
        proxy.TakeWireTimes();
        if (!fnRun())
            return -1;
        // The relay records the QUIT on its own thread: wait for it briefly.
        std::vector<double> vecWire;
        for (int nWait = 0; nWait < 200 && vecWire.empty(); ++nWait)
        {
            vecWire = proxy.TakeWireTimes();
            if (vecWire.empty())
                ::usleep(1000);
        }
        if (vecWire.empty())
            return -1;
        vecTimes.push_back(vecWire.front() * 1000);
    }
    return Median(vecTimes);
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
    CDelayProxy proxy;
    if (!proxy.Start(dovecot.Port()))
    {
        std::cerr << "velmora_check_bench: the relay cannot listen\n";
        return 1;
    }
    const std::string strRelay = "127.0.0.1:" + std::to_string(proxy.Port());
    CFetchmail fetchmail;
    if (!fetchmail.SetUp(proxy.Port(), dovecot.User(), dovecot.Password()))
    {
        std::cerr << "velmora_check_bench: fetchmail's files cannot be written\n";
        return 1;
    }
    CTempStore store;
    CSettingsStore().Load();  // the store as the program leaves it at its first run
    CSeenRegister settings(strRelay, dovecot.User());
    // A register of its own for every first check: an account name the
    // register is kept under, while the login stays Dovecot's user. The last
    // one lives on while the session may still use it.
    std::unique_ptr<CSeenRegister> pFresh;
    CPop3Session pop3;
    CBlockingClient perMessage;
    int nFresh = 0;

    std::printf("time on the wire (ms, from the relay's accept to the client's QUIT), medians\n");
    std::printf("%9s %6s %12s %12s %12s %12s %8s %8s\n", "messages", "delay", "per-message", "velmora-2nd",
                "velmora-1st", "fetchmail", "2nd/fm", "1st/fm");
    int nInBox = 0;
    long nRssBefore = -1;
    long nRssAfter = -1;
    long nRssAfterSecond = -1;
    for (int nSize : vecSizes)
    {
        dovecot.AddMessages(nSize - nInBox);
        nInBox = nSize;
        proxy.SetDelayMs(0);
        int nCounted = 0;
        // Dovecot indexes the new files on the first session; fetchmail and
        // Velmora learn them. None of this is timed.
        if (!perMessage.Check(proxy.Port(), dovecot.User(), dovecot.Password(), nCounted) || nCounted != nSize)
        {
            std::cerr << "velmora_check_bench: the per-message client counted " << nCounted << " of " << nSize
                      << "\n" << dovecot.LogText();
            return 1;
        }
        if (!fetchmail.LearnAll() || fetchmail.Check() != 1)
        {
            std::cerr << "velmora_check_bench: fetchmail does not know every message:\n" << fetchmail.m_strOutput;
            return 1;
        }
        int nNew = 0;
        const bool bLargest = nSize == vecSizes.back();
        if (bLargest)
            nRssBefore = ResidentKib();
        if (!SessionCheck(pop3, &settings, dovecot, strRelay, nNew))
        {
            std::cerr << "velmora_check_bench: the check did not finish: " << s_strLastStatus << "\n";
            return 1;
        }
        if (bLargest)
            nRssAfter = ResidentKib();

        for (int nDelay : {0, 20})
        {
            proxy.SetDelayMs(nDelay);
            const int nRounds = nSize >= 100000 ? 3 : 5;
            double dPerMessage = -1;
            if (nDelay == 0)
                dPerMessage = WireMs(proxy, nRounds, [&] {
                    return perMessage.Check(proxy.Port(), dovecot.User(), dovecot.Password(), nCounted);
                });
            const double dSecond = WireMs(proxy, nRounds, [&] {
                return SessionCheck(pop3, &settings, dovecot, strRelay, nNew) && nNew == 0;
            });
            const double dFirst = WireMs(proxy, nRounds, [&] {
                auto pNext = std::make_unique<CSeenRegister>(strRelay, "first-" + std::to_string(++nFresh));
                const bool bChecked = SessionCheck(pop3, pNext.get(), dovecot, strRelay, nNew) && nNew == 0;
                pFresh = std::move(pNext);
                return bChecked;
            });
            const double dFetchmail = WireMs(proxy, nRounds, [&] { return fetchmail.Check() == 1; });
            if (dSecond < 0 || dFirst < 0 || dFetchmail < 0)
            {
                std::cerr << "velmora_check_bench: a timed check failed at " << nSize << " messages, "
                          << nDelay << " ms\n" << fetchmail.m_strOutput;
                return 1;
            }
            char szPerMessage[32] = "-";
            if (dPerMessage >= 0)
                std::snprintf(szPerMessage, sizeof szPerMessage, "%.1f", dPerMessage);
            std::printf("%9d %4d ms %12s %12.1f %12.1f %12.1f %8.2f %8.2f\n", nSize, nDelay, szPerMessage, dSecond,
                        dFirst, dFetchmail, dSecond / dFetchmail, dFirst / dFetchmail);
            std::fflush(stdout);
        }
        if (bLargest)
            nRssAfterSecond = ResidentKib();
    }
    std::printf("resident size around the first check of %d messages: %ld KiB before, %ld KiB after (%+ld KiB);"
                " after the timed checks %ld KiB (%+ld KiB)\n",
                vecSizes.back(), nRssBefore, nRssAfter, nRssAfter - nRssBefore, nRssAfterSecond,
                nRssAfterSecond - nRssBefore);

    // What TLS adds to one check: the same mailbox checked over TLS from the
    // first byte and in clear text, straight to Dovecot, alternated, the
    // register known; each check's own clock (steady clock, connect to close).
    {
        using Clock = std::chrono::steady_clock;
        const std::string strTls = "127.0.0.1:" + std::to_string(dovecot.TlsPort());
        int nNew = 0;
        if (!SessionCheck(pop3, &settings, dovecot, strTls, nNew, ESecurity::Tls, certificates.CaFile()))
        {
            std::cerr << "velmora_check_bench: the TLS check did not finish: " << s_strLastStatus << "\n";
            return 1;
        }
        constexpr int TLS_ROUNDS = 15;
        std::vector<double> vecTls, vecClear;
        for (int nRound = 0; nRound < TLS_ROUNDS; ++nRound)
        {
            Clock::time_point start = Clock::now();
            const bool bTls = SessionCheck(pop3, &settings, dovecot, strTls, nNew, ESecurity::Tls, certificates.CaFile());
            vecTls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            start = Clock::now();
            const bool bClear = SessionCheck(pop3, &settings, dovecot, dovecot.Server(), nNew);
            vecClear.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!bTls || !bClear)
            {
                std::cerr << "velmora_check_bench: a TLS or clear-text check failed\n";
                return 1;
            }
        }
        const double dTls = Median(vecTls);
        const double dClear = Median(vecClear);
        std::printf("\nTLS (%d messages, median of %d): TLS check %.2f ms, clear-text check %.2f ms, ratio %.2f, "
                    "TLS adds %.2f ms\n",
                    nInBox, TLS_ROUNDS, dTls, dClear, dTls / dClear, dTls - dClear);
    }
    return 0;
}
