// Waits for a tray to come to the desktop after the program found none (at
// login the panel often starts after the programs it should hold) and tells
// its owner once, from the event loop, when a tray takes icons.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>
#include <memory>

class QDBusServiceWatcher;

class CTrayMonitor : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // fnTrayAvailable says whether a tray takes icons now (the tray icon's
    // own test, which asks Qt).
    CTrayMonitor(std::function<bool()> fnTrayAvailable, std::function<void()> fnOnTray);
    ~CTrayMonitor() override;
    CTrayMonitor(const CTrayMonitor&) = delete;
    CTrayMonitor& operator=(const CTrayMonitor&) = delete;

    // Watches until fnTrayAvailable() says yes, then stops and
    // calls fnOnTray. Without a polling loop: an XEmbed tray announces
    // itself with the MANAGER message on the root window when it takes the
    // _NET_SYSTEM_TRAY_S<screen> selection; a StatusNotifierItem tray is a
    // StatusNotifierWatcher appearing on the session bus and a host
    // registering with it. Starting while watching changes nothing.
    void Start();
    void Stop();
    bool IsWatching() const { return m_bWatching; }

    // True when an X client owns the XEmbed tray selection of the screen now.
    static bool IsXEmbedTrayOwned();
    // True when a StatusNotifierWatcher on the session bus has a host
    // registered (a panel that shows the items).
    static bool IsStatusNotifierHost();

    // Test hook: every monitor that watches looks again, as when a tray has
    // announced itself (with the tray icon's test hook saying a tray is there).
    static void AnnounceTrayForTest();

    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr* pResult) override;

private Q_SLOTS:
    void OnHostRegistered();

private:
    // Looks, from the event loop, whether the tray takes icons now.
    void OnTrayAnnounced();
    void Look();

    std::function<bool()> m_fnTrayAvailable;
    std::function<void()> m_fnOnTray;
    bool m_bWatching = false;
    bool m_bLookQueued = false;
    // The atoms of an XEmbed tray's announcement (0 off X11).
    unsigned m_nManagerAtom = 0;
    unsigned m_nSelectionAtom = 0;
    std::unique_ptr<QDBusServiceWatcher> m_pWatcherWatch;
    bool m_bHostSignalConnected = false;
};
