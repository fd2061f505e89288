#include "CRecordingNotifications.h"

#include <QDBusConnectionInterface>

namespace
{
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
}

CRecordingNotifications::CRecordingNotifications(const QString& strAddress)
    : m_bus(QDBusConnection::connectToBus(strAddress, QStringLiteral("velmora-recording-notifications")))
{
}

CRecordingNotifications::~CRecordingNotifications()
{
    Unregister();
    QDBusConnection::disconnectFromBus(QStringLiteral("velmora-recording-notifications"));
}

bool CRecordingNotifications::Register()
{
    return m_bus.isConnected() &&
           m_bus.registerObject(PATH, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           m_bus.registerService(SERVICE);
}

void CRecordingNotifications::Unregister()
{
    m_bus.unregisterService(SERVICE);
    m_bus.unregisterObject(PATH);
}

uint CRecordingNotifications::Notify(const QString& strAppName, uint nReplacesId, const QString& strAppIcon,
                                     const QString& strSummary, const QString& strBody, const QStringList& actions,
                                     const QVariantMap& hints, int nExpireMs)
{
    CRecordedNotice notice{strAppName, nReplacesId, strAppIcon, strSummary, strBody, actions, hints, nExpireMs, 0};
    notice.nId = nReplacesId != 0 ? nReplacesId : m_nNextId++;
    m_notices.push_back(notice);
    return notice.nId;
}

QStringList CRecordingNotifications::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

QString CRecordingNotifications::GetServerInformation(QString& strVendor, QString& strVersion, QString& strSpecVersion)
{
    strVendor = QStringLiteral("Velmora tests");
    strVersion = QStringLiteral("1");
    strSpecVersion = QStringLiteral("1.2");
    return QStringLiteral("recording-notifications");
}

void CRecordingNotifications::CloseNotification(uint nId)
{
    EmitClosed(nId, 3);
}

void CRecordingNotifications::EmitActionInvoked(uint nId, const QString& strKey)
{
    Q_EMIT ActionInvoked(nId, strKey);
}

void CRecordingNotifications::EmitClosed(uint nId, uint nReason)
{
    Q_EMIT NotificationClosed(nId, nReason);
}
