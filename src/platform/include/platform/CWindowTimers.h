// The timers of one window, by id, as SetTimer/KillTimer offer them: each id
// fires OnTimer(id) every period until killed; setting an id again replaces it.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class CWindowTimers
{
public:
    // Qt timers take at most 2^31 - 1 ms (24.8 days); longer periods are bounded
    // there. Shorter periods than 10 ms are raised to 10 ms, as Windows does.
    static constexpr std::uint32_t TIMER_MINIMUM_MS = 10;
    static constexpr std::uint32_t TIMER_MAXIMUM_MS = 0x7FFFFFFF;

    explicit CWindowTimers(std::function<void(unsigned)> fnOnTimer);
    ~CWindowTimers();
    CWindowTimers(const CWindowTimers&) = delete;
    CWindowTimers& operator=(const CWindowTimers&) = delete;

    void SetTimer(unsigned nId, std::uint32_t nElapseMs);
    void KillTimer(unsigned nId);

    bool IsTimerSet(unsigned nId) const;
    // The period of a running timer in ms as Qt runs it, or -1 when not set.
    int Period(unsigned nId) const;

private:
    std::function<void(unsigned)> m_fnOnTimer;
    std::map<unsigned, std::unique_ptr<QTimer>> m_timers;
};
