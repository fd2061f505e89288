#include "CDelayProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <memory>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

// Bytes on their way in one direction: each read block with the time it may
// be passed on; an empty block stands for the end of the stream.
struct CDirection
{
    std::deque<std::pair<Clock::time_point, std::string>> queDue;
    std::string strOut;      // due bytes not yet written
    bool bReadEnd = false;   // the source has ended
    bool bEndDue = false;    // the end has reached the front: shut the sink down once strOut is out
    bool bShut = false;
};

struct CLink
{
    int hClient = -1;
    int hUpstream = -1;
    Clock::time_point tAccepted;
    int nDelayMs = 0;
    CDirection toServer;
    CDirection toClient;
    std::string strClientLine;  // the client's current line, to see its QUIT
    bool bQuitSeen = false;
    bool bBroken = false;
};

void NonBlocking(int hSocket)
{
    ::fcntl(hSocket, F_SETFL, ::fcntl(hSocket, F_GETFL) | O_NONBLOCK);
    const int nOne = 1;
    ::setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
}

// Reads what hFrom has into the direction's queue; false when the link broke.
bool ReadInto(int hFrom, CDirection& direction, int nDelayMs, std::string* pstrSeen)
{
    char szBuffer[65536];
    const ssize_t nRead = ::recv(hFrom, szBuffer, sizeof szBuffer, 0);
    if (nRead < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    const Clock::time_point tDue = Clock::now() + std::chrono::milliseconds(nDelayMs);
    if (nRead == 0)
    {
        direction.bReadEnd = true;
        direction.queDue.emplace_back(tDue, std::string());
        return true;
    }
    if (pstrSeen != nullptr)
        pstrSeen->append(szBuffer, static_cast<std::size_t>(nRead));
    direction.queDue.emplace_back(tDue, std::string(szBuffer, static_cast<std::size_t>(nRead)));
    return true;
}

// Moves due blocks to the output and writes what the sink takes.
bool Deliver(CDirection& direction, int hTo, Clock::time_point tNow)
{
    while (!direction.queDue.empty() && direction.queDue.front().first <= tNow)
    {
        if (direction.queDue.front().second.empty())
            direction.bEndDue = true;
        else
            direction.strOut += direction.queDue.front().second;
        direction.queDue.pop_front();
    }
    while (!direction.strOut.empty())
    {
        const ssize_t nSent = ::send(hTo, direction.strOut.data(), direction.strOut.size(), MSG_NOSIGNAL);
        if (nSent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        direction.strOut.erase(0, static_cast<std::size_t>(nSent));
    }
    if (direction.bEndDue && !direction.bShut)
    {
        ::shutdown(hTo, SHUT_WR);
        direction.bShut = true;
    }
    return true;
}

bool IsQuit(const std::string& strLine)
{
    std::string strWord;
    for (char ch : strLine)
        if (ch != '\r')
            strWord += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return strWord == "quit";
}
}  // namespace

CDelayProxy::~CDelayProxy()
{
    m_bStop = true;
    if (m_hWake[1] >= 0 && ::write(m_hWake[1], "x", 1) < 0)
    {
        // The thread still ends at its next wake-up.
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int hHandle : {m_hListen, m_hWake[0], m_hWake[1]})
        if (hHandle >= 0)
            ::close(hHandle);
}

bool CDelayProxy::Start(std::uint16_t nUpstreamPort)
{
    m_nUpstreamPort = nUpstreamPort;
    m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    if (m_hListen < 0 || ::bind(m_hListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_hListen, 16) != 0
        || ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0
        || ::pipe2(m_hWake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_nPort = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
    return true;
}

std::vector<double> CDelayProxy::TakeWireTimes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<double> vecTimes;
    vecTimes.swap(m_vecWireTimes);
    return vecTimes;
}

void CDelayProxy::Run()
{
    std::vector<std::unique_ptr<CLink>> vecLinks;
    while (!m_bStop)
    {
        // Wake for the earliest block that falls due.
        Clock::time_point tNext = Clock::time_point::max();
        std::vector<pollfd> vecPoll = {{m_hListen, POLLIN, 0}, {m_hWake[0], POLLIN, 0}};
        for (const auto& pLink : vecLinks)
        {
            for (const CDirection* pDirection : {&pLink->toServer, &pLink->toClient})
                if (!pDirection->queDue.empty())
                    tNext = std::min(tNext, pDirection->queDue.front().first);
            vecPoll.push_back({pLink->hClient,
                               static_cast<short>((pLink->toServer.bReadEnd ? 0 : POLLIN)
                                                  | (pLink->toClient.strOut.empty() ? 0 : POLLOUT)), 0});
            vecPoll.push_back({pLink->hUpstream,
                               static_cast<short>((pLink->toClient.bReadEnd ? 0 : POLLIN)
                                                  | (pLink->toServer.strOut.empty() ? 0 : POLLOUT)), 0});
        }
        int nTimeoutMs = -1;
        if (tNext != Clock::time_point::max())
        {
            const auto nLeft = std::chrono::duration_cast<std::chrono::microseconds>(tNext - Clock::now()).count();
            nTimeoutMs = nLeft <= 0 ? 0 : static_cast<int>((nLeft + 999) / 1000);
        }
        if (::poll(vecPoll.data(), vecPoll.size(), nTimeoutMs) < 0 && errno != EINTR)
            break;
        if ((vecPoll[0].revents & POLLIN) != 0)
        {
            const int hClient = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (hClient >= 0)
            {
                auto pLink = std::make_unique<CLink>();
                pLink->tAccepted = Clock::now();
                pLink->nDelayMs = m_nDelayMs;
                pLink->hClient = hClient;
                pLink->hUpstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(m_nUpstreamPort);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (pLink->hUpstream < 0
                    || ::connect(pLink->hUpstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                    pLink->bBroken = true;
                NonBlocking(pLink->hClient);
                if (pLink->hUpstream >= 0)
                    NonBlocking(pLink->hUpstream);
                vecLinks.push_back(std::move(pLink));
            }
        }
        const Clock::time_point tNow = Clock::now();
        for (std::size_t i = 0; i < vecLinks.size(); ++i)
        {
            CLink& link = *vecLinks[i];
            // Links accepted in this turn have no poll entry yet.
            if (2 + 2 * i + 1 < vecPoll.size() && !link.bBroken)
            {
                const short nClient = vecPoll[2 + 2 * i].revents;
                const short nUpstream = vecPoll[2 + 2 * i + 1].revents;
                std::string strSeen;
                if ((nClient & (POLLIN | POLLHUP | POLLERR)) != 0 && !link.toServer.bReadEnd)
                    link.bBroken |= !ReadInto(link.hClient, link.toServer, link.nDelayMs, &strSeen);
                if ((nUpstream & (POLLIN | POLLHUP | POLLERR)) != 0 && !link.toClient.bReadEnd)
                    link.bBroken |= !ReadInto(link.hUpstream, link.toClient, link.nDelayMs, nullptr);
                // The client's lines as they leave it: the first QUIT ends the
                // time on the wire.
                for (char ch : strSeen)
                {
                    if (ch != '\n')
                    {
                        if (link.strClientLine.size() < 64)
                            link.strClientLine += ch;
                        continue;
                    }
                    if (!link.bQuitSeen && IsQuit(link.strClientLine))
                    {
                        link.bQuitSeen = true;
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_vecWireTimes.push_back(std::chrono::duration<double>(Clock::now() - link.tAccepted).count());
                    }
                    link.strClientLine.clear();
                }
            }
            if (!link.bBroken)
                link.bBroken = !Deliver(link.toServer, link.hUpstream, tNow) || !Deliver(link.toClient, link.hClient, tNow);
        }
        // A link ends when both ends have been passed on, or when it broke.
        for (auto it = vecLinks.begin(); it != vecLinks.end();)
        {
            CLink& link = **it;
            const bool bDone = link.toServer.bShut && link.toClient.bShut && link.toServer.strOut.empty()
                               && link.toClient.strOut.empty();
            if (bDone || link.bBroken)
            {
                ::close(link.hClient);
                if (link.hUpstream >= 0)
                    ::close(link.hUpstream);
                it = vecLinks.erase(it);
            }
            else
                ++it;
        }
        char szDrain[64];
        while (::read(m_hWake[0], szDrain, sizeof szDrain) > 0)
        {
        }
    }
    for (const auto& pLink : vecLinks)
    {
        ::close(pLink->hClient);
        if (pLink->hUpstream >= 0)
            ::close(pLink->hUpstream);
    }
}
