// A TCP relay on 127.0.0.1 for the check benchmark: every connection made to
// it is carried to one upstream port, each byte held back a fixed delay in
// each direction (a link with that one-way latency and no bandwidth limit).
// It runs on a thread of its own, so that it does not share the event loop
// of the client it measures, and it times each connection on the wire: from
// its accept to the first QUIT command the client sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CDelayProxy
{
public:
    CDelayProxy() = default;
    ~CDelayProxy();
    CDelayProxy(const CDelayProxy&) = delete;
    CDelayProxy& operator=(const CDelayProxy&) = delete;

    // Listens on a free port of 127.0.0.1 and relays to nUpstreamPort.
    bool Start(std::uint16_t nUpstreamPort);
    std::uint16_t Port() const { return m_nPort; }
    // One-way delay for connections accepted from now on.
    void SetDelayMs(int nMs) { m_nDelayMs = nMs; }

    // Seconds from accept to the client's QUIT, of every connection that has
    // sent one, in the order they were accepted; forgotten after the call.
    std::vector<double> TakeWireTimes();

private:
    void Run();

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nDelayMs{0};
    int m_hListen = -1;
    int m_hWake[2] = {-1, -1};
    std::uint16_t m_nPort = 0;
    std::uint16_t m_nUpstreamPort = 0;
    std::mutex m_mutex;
    std::vector<double> m_vecWireTimes;
};
