#include "desktop/CDesktopNotifications.h"

#include "core/CTrace.h"
#include "uitext/UiText.h"
#include "desktop/SessionBus.h"

#include <QDBusConnection>
#include <utility>
#include <QDBusMessage>
#include <QDBusError>
#include <QDBusServiceWatcher>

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
    // Another service may play sounds where this one did not.
    auto* pWatcher = new QDBusServiceWatcher(strService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(pWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &CDesktopNotifications::OnServiceOwnerChanged);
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

void CDesktopNotifications::SetSoundHandler(std::function<void(const QString&)> fnHandler)
{
    m_fnSoundHandler = std::move(fnHandler);
}

void CDesktopNotifications::SetFailureHandler(std::function<void(const CDesktopNotice&)> fnHandler)
{
    m_fnFailureHandler = std::move(fnHandler);
}

void CDesktopNotifications::Show(const CDesktopNotice& notice)
{
    // The id of the notice to replace comes with the reply to the last call:
    // a notice made meanwhile waits for it, and only the newest one waits.
    // A notice with a sound also waits for the service to say whether it
    // plays sounds, once.
    if (!notice.strSoundFile.isEmpty() && m_eSoundSupport == ESoundSupport::Unknown)
        AskForCapabilities();
    if (m_bPending || m_eSoundSupport == ESoundSupport::Asking)
    {
        Queue(notice);
        return;
    }
    Send(notice);
}

void CDesktopNotifications::Queue(const CDesktopNotice& notice)
{
    QString strSound = m_queued ? m_queued->strSoundFile : QString();
    m_queued = notice;
    if (m_queued->strSoundFile.isEmpty())
        m_queued->strSoundFile = strSound;
}

void CDesktopNotifications::AskForCapabilities()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                                       INTERFACE, QStringLiteral("GetCapabilities"));
    m_eSoundSupport = ESoundSupport::Asking;
    if (!QDBusConnection::sessionBus().callWithCallback(call, this, SLOT(OnCapabilities(QStringList)),
                                                        SLOT(OnCapabilitiesError(QDBusError))))
        OnCapabilitiesError(QDBusConnection::sessionBus().lastError());
}

void CDesktopNotifications::OnCapabilities(const QStringList& capabilities)
{
    // A service that names "sound" plays the "sound-file" hint.
    const bool bPlays = capabilities.contains(QStringLiteral("sound"));
    m_eSoundSupport = bPlays ? ESoundSupport::Plays : ESoundSupport::Silent;
    CTrace::Write("notify", bPlays ? "service plays sounds" : "service plays no sounds");
    if (!m_bPending)
        SendQueued();
}

void CDesktopNotifications::OnCapabilitiesError(const QDBusError& error)
{
    m_eSoundSupport = ESoundSupport::Silent;
    CTrace::Write("notify", "no capabilities: " + FromUiText(error.message()));
    if (!m_bPending)
        SendQueued();
}

void CDesktopNotifications::OnServiceOwnerChanged()
{
    if (m_eSoundSupport != ESoundSupport::Asking)
        m_eSoundSupport = ESoundSupport::Unknown;
}

void CDesktopNotifications::HandBackSound(const QString& strFile)
{
    if (!strFile.isEmpty() && m_fnSoundHandler)
        m_fnSoundHandler(strFile);
}

void CDesktopNotifications::Send(const CDesktopNotice& notice)
{
    QVariantMap hints = notice.hints;
    m_sending = notice;
    m_strPendingSound.clear();
    if (!notice.strSoundFile.isEmpty())
    {
        if (m_eSoundSupport == ESoundSupport::Plays)
        {
            hints.insert(QStringLiteral("sound-file"), notice.strSoundFile);
            m_strPendingSound = notice.strSoundFile;
        }
        else
        {
            HandBackSound(notice.strSoundFile);
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                                       INTERFACE, QStringLiteral("Notify"));
    call << notice.strAppName << static_cast<uint>(m_nCurrentId) << notice.strAppIcon << notice.strSummary
         << EscapeBody(notice.strBody) << notice.actions << hints << static_cast<int>(notice.nExpireMs);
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
    m_sending.reset();
    m_strPendingSound.clear();
    m_nCurrentId = nId;
    CTrace::Write("notify", "shown " + std::to_string(m_nCurrentId));
    SendQueued();
}

void CDesktopNotifications::OnNotifyError(const QDBusError& error)
{
    m_bPending = false;
    CTrace::Write("notify", "failed: " + FromUiText(error.message()));
    m_nCurrentId = 0;
    // No notice, so no sound from the service either.
    const QString strSound = m_strPendingSound;
    m_strPendingSound.clear();
    HandBackSound(strSound);
    // The notice is not lost: its owner shows it another way, unless a newer
    // one waits to replace it.
    std::optional<CDesktopNotice> failed = std::exchange(m_sending, std::nullopt);
    if (failed && !m_queued && m_fnFailureHandler)
        m_fnFailureHandler(*failed);
    SendQueued();
}

void CDesktopNotifications::SendQueued()
{
    if (!m_queued || m_eSoundSupport == ESoundSupport::Asking)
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
