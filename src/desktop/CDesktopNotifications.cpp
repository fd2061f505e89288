#include "desktop/CDesktopNotifications.h"

#include "core/CTrace.h"
#include "uitext/UiText.h"
#include "desktop/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusError>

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
    m_bConnected = bus.connect(strService, strPath, INTERFACE, QStringLiteral("ActionInvoked"), this,
                               SLOT(OnActionInvoked(uint, QString)));
    bus.connect(strService, strPath, INTERFACE, QStringLiteral("NotificationClosed"), this,
                SLOT(OnNotificationClosed(uint, uint)));
}

CDesktopNotifications::~CDesktopNotifications() = default;

bool CDesktopNotifications::IsServiceAvailable()
{
    return IsSessionServiceAvailable(QString::fromLatin1(SERVICE));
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
        m_queued = notice;
        return;
    }
    Send(notice);
}

void CDesktopNotifications::Send(const CDesktopNotice& notice)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                                       INTERFACE, QStringLiteral("Notify"));
    call << notice.strAppName << static_cast<uint>(m_nCurrentId) << notice.strAppIcon << notice.strSummary
         << EscapeBody(notice.strBody) << notice.actions << notice.hints << static_cast<int>(notice.nExpireMs);
    // The reply goes straight to a slot named before the call leaves: Qt
    // then hands it over in the bus's order with the service's signals. (A
    // QDBusPendingCallWatcher made after a reply that is already in delivers
    // it one turn late, after a NotificationClosed that came behind it.)
    m_bPending = QDBusConnection::sessionBus().callWithCallback(call, this, SLOT(OnNotifyReply(uint)),
                                                                SLOT(OnNotifyError(QDBusError)));
    if (!m_bPending)
        OnNotifyError(QDBusConnection::sessionBus().lastError());
}

void CDesktopNotifications::OnNotifyReply(uint nId)
{
    m_bPending = false;
    m_nCurrentId = nId;
    CTrace::Write("notify", "shown " + std::to_string(m_nCurrentId));
    SendQueued();
}

void CDesktopNotifications::OnNotifyError(const QDBusError& error)
{
    m_bPending = false;
    CTrace::Write("notify", "failed: " + FromUiText(error.message()));
    m_nCurrentId = 0;
    SendQueued();
}

void CDesktopNotifications::SendQueued()
{
    if (!m_queued)
        return;
    const CDesktopNotice next = *m_queued;
    m_queued.reset();
    Send(next);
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
    if (nId != 0 && nId == m_nCurrentId)
        m_nCurrentId = 0;
}
