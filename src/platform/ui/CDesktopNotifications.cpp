/*
 * Shows one desktop notice at a time through the session bus's notification service and reports
 * the action the user picks on it. A notice goes out as an asynchronous call whose reply brings
 * the id that the next call passes along, so a newer notice replaces the older one instead of
 * piling up. While a reply is due, further notices are held back. The service's signals are
 * matched against that same id.
 */
#include "platform/ui/CDesktopNotifications.h"

#include "platform/core/CTrace.h"
#include "platform/text/UiText.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

namespace
{
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
}

CDesktopNotifications::CDesktopNotifications()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString strService = QString::fromLatin1(SERVICE);
    const QString strPath = QString::fromLatin1(PATH);
    // The slots are named by strings and looked up at run time, so their names and parameter types
    // must stay in step with these texts; a mismatch still compiles.
    m_bConnected = bus.connect(strService, strPath, INTERFACE, QStringLiteral("ActionInvoked"), this,
                               SLOT(OnActionInvoked(uint, QString)));
    bus.connect(strService, strPath, INTERFACE, QStringLiteral("NotificationClosed"), this,
                SLOT(OnNotificationClosed(uint, uint)));
}

CDesktopNotifications::~CDesktopNotifications() = default;

bool CDesktopNotifications::IsServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    const QString strService = QString::fromLatin1(SERVICE);
    if (bus.interface()->isServiceRegistered(strService).value())
        return true;
    // A service that is not running yet still counts when the bus can start it on the first call.
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(strService);
}

QString CDesktopNotifications::EscapeBody(const QString& strText)
{
    return strText.toHtmlEscaped();
}

void CDesktopNotifications::SetActionHandler(std::function<void(const QString&)> fnHandler)
{
    m_fnHandler = std::move(fnHandler);
}

void CDesktopNotifications::Show(const CDesktopNotice& notice)
{
    // The id of the notice to replace comes with the reply to the last call:
    // a notice made meanwhile waits for it, and only the newest one waits.
    if (m_bPending)
    {
        // With A sent and B then C shown before its reply, C overwrites B; if the reply is id 7, C
        // goes out replacing 7 and B never appears.
        m_queued = notice;
        return;
    }
    Send(notice);
}

void CDesktopNotifications::Send(const CDesktopNotice& notice)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                                       INTERFACE, QStringLiteral("Notify"));
    // D-Bus arguments are typed, so order and casts must match Notify's signature. An id of 0 asks
    // for a new notice.
    call << notice.strAppName << static_cast<uint>(m_nCurrentId) << notice.strAppIcon << notice.strSummary
         << EscapeBody(notice.strBody) << notice.actions << notice.hints << static_cast<int>(notice.nExpireMs);
    m_bPending = true;
    auto* pWatcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pWatcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* pDone) {
        const QDBusPendingReply<uint> reply = *pDone;
        pDone->deleteLater();
        m_bPending = false;
        if (reply.isError())
        {
            CTrace::Write("notify", "failed: " + FromUiText(reply.error().message()));
            // With no id to replace, the next notice starts afresh.
            m_nCurrentId = 0;
        }
        else
        {
            m_nCurrentId = reply.value();
            CTrace::Write("notify", "shown " + std::to_string(m_nCurrentId));
        }
        if (m_queued)
        {
            const CDesktopNotice next = *m_queued;
            // Emptied before Send, which marks a call as pending again.
            m_queued.reset();
            Send(next);
        }
    });
}

void CDesktopNotifications::OnActionInvoked(uint nId, const QString& strKey)
{
    // The service tells every client of every notice: only ours count.
    if (nId == 0 || nId != m_nCurrentId)
        return;
    CTrace::Write("notify", "action " + FromUiText(strKey));
    if (m_fnHandler)
        m_fnHandler(strKey);
}

void CDesktopNotifications::OnNotificationClosed(uint nId, uint)
{
    // A closed notice can't be replaced, so its id is forgotten; closings of other ids change
    // nothing.
    if (nId != 0 && nId == m_nCurrentId)
        m_nCurrentId = 0;
}
