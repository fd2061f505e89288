// Tells when the machine may have been cut off and is back: the network has
// become reachable again (the platform's reachability backend), or the machine has resumed from sleep (logind's
// PrepareForSleep(false) on the system bus).
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

class CReachabilityWatch;

class CWakeWatcher : public QObject
{
    Q_OBJECT

public:
    enum class EWake
    {
        NetworkBack,
        Resumed,
    };

    // fnOnWake runs from the event loop at each wake. Listens on bus for
    // logind (the system bus by default; where there is none, only the
    // network is watched) and on the platform's reachability backend when
    // one loads.
    explicit CWakeWatcher(std::function<void(EWake)> fnOnWake,
                          const QDBusConnection& bus = QDBusConnection::systemBus());
    ~CWakeWatcher() override;

    bool WatchesSleep() const { return m_bWatchesSleep; }
    bool WatchesNetwork() const { return m_bWatchesNetwork; }

private Q_SLOTS:
    // logind: true before the machine sleeps, false once it has resumed.
    void OnPrepareForSleep(bool bSleeping);

private:
    // The backend's news: a change to online after offline is a wake.
    void OnReachability(bool bOnline);

    std::function<void(EWake)> m_fnOnWake;
    std::unique_ptr<CReachabilityWatch> m_pReachability;
    bool m_bWatchesSleep = false;
    bool m_bWatchesNetwork = false;
    bool m_bOnline = true;
};
