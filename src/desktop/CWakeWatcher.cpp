/*
 * Calls m_fnOnWake when the machine resumes from sleep or the network comes back. The constructor
 * connects to login1's sleep signal on the given bus and starts a reachability watch; either
 * source may be missing, and the other still works.
 */
#include "desktop/CWakeWatcher.h"

#include "core/CTrace.h"
#include "net/CReachabilityWatch.h"

namespace
{
const char LOGIN1_SERVICE[] = "org.freedesktop.login1";
const char LOGIN1_PATH[] = "/org/freedesktop/login1";
const char LOGIN1_MANAGER[] = "org.freedesktop.login1.Manager";
}  // namespace

CWakeWatcher::CWakeWatcher(std::function<void(EWake)> fnOnWake, const QDBusConnection& bus)
    : m_fnOnWake(std::move(fnOnWake))
{
    if (bus.isConnected())
    {
        // A copy, because connect is not const; it refers to the same bus connection.
        QDBusConnection connection(bus);
        m_bWatchesSleep = connection.connect(QString::fromLatin1(LOGIN1_SERVICE), QString::fromLatin1(LOGIN1_PATH),
                                             QString::fromLatin1(LOGIN1_MANAGER),
                                             QStringLiteral("PrepareForSleep"), this,
                                             SLOT(OnPrepareForSleep(bool)));
    }

    // The reachability backend is Qt Network's.
    m_pReachability = CReachabilityWatch::Start([this](bool bOnline) { OnReachability(bOnline); });
    if (m_pReachability)
    {
        // The starting state, so that a first "online" report on a machine already online is not
        // taken for a return.
        m_bOnline = m_pReachability->IsOnline();
        m_bWatchesNetwork = true;
    }
    CTrace::Write("wake", std::string("sleep ") + (m_bWatchesSleep ? "watched" : "not watched") + ", network " +
                              (m_bWatchesNetwork ? "watched" : "not watched"));
}

CWakeWatcher::~CWakeWatcher() = default;

void CWakeWatcher::OnReachability(bool bOnline)
{
    // Only the step from offline to online counts; repeated "online" reports do nothing.
    const bool bBack = bOnline && !m_bOnline;
    m_bOnline = bOnline;
    if (bBack && m_fnOnWake)
    {
        CTrace::Write("wake", "network back");
        m_fnOnWake(EWake::NetworkBack);
    }
}

void CWakeWatcher::OnPrepareForSleep(bool bSleeping)
{
    // login1 sends true before sleep and false after it, so only false is a wake.
    if (bSleeping || !m_fnOnWake)
        return;
    CTrace::Write("wake", "resumed");
    m_fnOnWake(EWake::Resumed);
}
