/*
 * Waits for a system tray to appear and then calls m_fnOnTray once. Start listens on two channels,
 * the X11 MANAGER message and the session bus signals of the StatusNotifier watcher, and both end
 * in OnTrayAnnounced. That queues one Look on the event loop, which asks m_fnTrayAvailable, the
 * only judge of whether a tray is there, and stops the watching before it reports.
 * IsXEmbedTrayOwned and IsStatusNotifierHost are separate direct questions to the X server and the
 * bus.
 */
#include "desktop/CTrayMonitor.h"

#include "core/CTrace.h"
#include "desktop/CX11Display.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
const QString WATCHER = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");

// The monitors alive, for the test hook.
std::vector<CTrayMonitor*> s_monitors;

// The tray selection is per screen: screen 0 gives "_NET_SYSTEM_TRAY_S0".
std::string TraySelectionName()
{
    return "_NET_SYSTEM_TRAY_S" + std::to_string(CX11Display::ScreenNumber());
}
}  // namespace

CTrayMonitor::CTrayMonitor(std::function<bool()> fnTrayAvailable, std::function<void()> fnOnTray)
    : m_fnTrayAvailable(std::move(fnTrayAvailable)), m_fnOnTray(std::move(fnOnTray))
{
    // The list holds plain pointers, so the destructor has to take this one out again, or
    // AnnounceTrayForTest would follow a dead one.
    s_monitors.push_back(this);
}

CTrayMonitor::~CTrayMonitor()
{
    Stop();
    s_monitors.erase(std::remove(s_monitors.begin(), s_monitors.end(), this), s_monitors.end());
}

// An XEmbed tray shows itself by owning the selection of its screen. No X connection, no atom and
// a failed reply all count as "no tray". The call waits for the server's answer.
bool CTrayMonitor::IsXEmbedTrayOwned()
{
    xcb_connection_t* pConnection = CX11Display::Connection();
    if (pConnection == nullptr)
        return false;
    const xcb_atom_t selection = CX11Display::Atom(pConnection, TraySelectionName());
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_generic_error_t* pError = nullptr;
    xcb_get_selection_owner_reply_t* pReply =
        xcb_get_selection_owner_reply(pConnection, xcb_get_selection_owner(pConnection, selection), &pError);
    const bool bOwned = pReply != nullptr && pReply->owner != XCB_WINDOW_NONE;
    std::free(pReply);
    std::free(pError);
    return bOwned;
}

void CTrayMonitor::Start()
{
    if (m_bWatching)
        return;
    m_bWatching = true;
    CTrace::Write("tray-monitor", "start");

    // Qt selects the root window's structure events itself (for its own
    // tray icons), so a manager's announcement reaches the filter.
    if (xcb_connection_t* pConnection = CX11Display::Connection())
    {
        m_nManagerAtom = CX11Display::Atom(pConnection, "MANAGER");
        m_nSelectionAtom = CX11Display::Atom(pConnection, TraySelectionName());
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
    {
        // Only registration is watched: a watcher that leaves the bus is no news for someone
        // waiting for a tray.
        m_pWatcherWatch = std::make_unique<QDBusServiceWatcher>(WATCHER, bus,
                                                                QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(m_pWatcherWatch.get(), &QDBusServiceWatcher::serviceRegistered, this,
                         [this] { OnTrayAnnounced(); });
        // A watcher without a host shows no icon: the host's registration
        // is the tray's arrival.
        m_bHostSignalConnected = bus.connect(WATCHER, WATCHER_PATH, WATCHER,
                                             QStringLiteral("StatusNotifierHostRegistered"), this,
                                             SLOT(OnHostRegistered()));
    }
    // A tray that came between the refusal and now.
    OnTrayAnnounced();
}

void CTrayMonitor::Stop()
{
    if (!m_bWatching)
        return;
    m_bWatching = false;
    if (m_nManagerAtom != 0)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    m_nManagerAtom = 0;
    m_nSelectionAtom = 0;
    m_pWatcherWatch.reset();
    // The arguments have to match those of the connect in Start, or the signal stays connected.
    if (m_bHostSignalConnected)
        QDBusConnection::sessionBus().disconnect(WATCHER, WATCHER_PATH, WATCHER,
                                                 QStringLiteral("StatusNotifierHostRegistered"), this,
                                                 SLOT(OnHostRegistered()));
    m_bHostSignalConnected = false;
}

// Takes the same queued way as a real announcement, so the callback can come only once the event
// loop runs, and m_fnTrayAvailable still has to agree.
void CTrayMonitor::AnnounceTrayForTest()
{
    for (CTrayMonitor* pMonitor : s_monitors)
        if (pMonitor->m_bWatching)
            pMonitor->OnTrayAnnounced();
}

bool CTrayMonitor::nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || pMessage == nullptr)
        return false;
    const auto* pEvent = static_cast<const xcb_generic_event_t*>(pMessage);
    // The top bit marks an event sent by another client, as MANAGER is: 161 & 0x7F gives 33, the
    // client message type. Without the mask such a message would be missed.
    if ((pEvent->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
        return false;
    // MANAGER: data32 = timestamp, the selection taken, its new owner.
    const auto* pMessageEvent = static_cast<const xcb_client_message_event_t*>(pMessage);
    // MANAGER is also broadcast for other selections, so the second word has to name this screen's
    // tray.
    if (pMessageEvent->format == 32 && pMessageEvent->type == m_nManagerAtom &&
        pMessageEvent->data.data32[1] == m_nSelectionAtom)
        OnTrayAnnounced();
    // Qt's own tray code sees the message too.
    return false;
}

void CTrayMonitor::OnHostRegistered()
{
    OnTrayAnnounced();
}

void CTrayMonitor::OnTrayAnnounced()
{
    // Queued: Qt takes the new tray's measure of its own while the event is
    // being handled, and a watcher's bus name is answered only after the
    // signal that told of it.
    if (!m_bWatching || m_bLookQueued)
        return;
    // Several announcements in one turn of the event loop, such as a watcher and its host, become
    // a single look.
    m_bLookQueued = true;
    QTimer::singleShot(0, this, [this] { Look(); });
}

void CTrayMonitor::Look()
{
    // Cleared before the question, so that after a "no" the next announcement queues a new look.
    m_bLookQueued = false;
    if (!m_bWatching || !m_fnTrayAvailable())
        return;
    // Stopped before the callback runs: it comes once for each Start, and it finds the monitor
    // ready to be started again.
    Stop();
    CTrace::Write("tray-monitor", "tray found");
    m_fnOnTray();
}

// A registered watcher is not enough: the answer is true only when it says that a host, which
// draws the icons, is registered with it. Blocks for up to two seconds on the property; an error
// or a timeout reads as false.
bool CTrayMonitor::IsStatusNotifierHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString strWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(strWatcher).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(strWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    // Get takes an interface and a property name. The watcher's interface is spelled like its bus
    // name, so the one string serves for both.
    call << strWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 2000);
    return reply.isValid() && reply.value().variant().toBool();
}
