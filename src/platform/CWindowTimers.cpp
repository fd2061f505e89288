#include "platform/CWindowTimers.h"

#include <algorithm>
#include <utility>

CWindowTimers::CWindowTimers(std::function<void(unsigned)> fnOnTimer)
    : m_fnOnTimer(std::move(fnOnTimer))
{
}

CWindowTimers::~CWindowTimers() = default;

void CWindowTimers::SetTimer(unsigned nId, std::uint32_t nElapseMs)
{
    const std::uint32_t nPeriod = std::clamp(nElapseMs, TIMER_MINIMUM_MS, TIMER_MAXIMUM_MS);
    auto& pTimer = m_timers[nId];
    if (!pTimer)
    {
        pTimer = std::make_unique<QTimer>();
        QObject::connect(pTimer.get(), &QTimer::timeout, [this, nId] {
            if (m_fnOnTimer)
                m_fnOnTimer(nId);
        });
    }
    pTimer->start(static_cast<int>(nPeriod));
}

void CWindowTimers::KillTimer(unsigned nId)
{
    auto it = m_timers.find(nId);
    if (it != m_timers.end())
        it->second->stop();
}

bool CWindowTimers::IsTimerSet(unsigned nId) const
{
    auto it = m_timers.find(nId);
    return it != m_timers.end() && it->second->isActive();
}

int CWindowTimers::Period(unsigned nId) const
{
    return IsTimerSet(nId) ? m_timers.at(nId)->interval() : -1;
}
