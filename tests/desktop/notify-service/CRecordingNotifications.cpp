#include "CRecordingNotifications.h"

#include <QJsonObject>

namespace
{
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");

// A hint's value as JSON: texts and truth values as they are, every number
// (the urgency is a byte on the bus) as a number.
QJsonValue HintValue(const QVariant& value)
{
    switch (value.typeId())
    {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool();
    default:
        return value.canConvert<qlonglong>() ? QJsonValue(value.toLongLong()) : QJsonValue(value.toString());
    }
}
}  // namespace

CRecordingNotifications::CRecordingNotifications(const QDBusConnection& bus) : m_bus(bus) {}

CRecordingNotifications::~CRecordingNotifications()
{
    Release();
}

bool CRecordingNotifications::Claim()
{
    m_bus.unregisterObject(PATH);
    return m_bus.registerObject(PATH, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           m_bus.registerService(SERVICE);
}

void CRecordingNotifications::Release()
{
    m_bus.unregisterService(SERVICE);
    m_bus.unregisterObject(PATH);
}

uint CRecordingNotifications::Notify(const QString& strAppName, uint nReplacesId, const QString& strAppIcon,
                                     const QString& strSummary, const QString& strBody, const QStringList& actions,
                                     const QVariantMap& hints, int nExpireMs)
{
    const uint nId = nReplacesId != 0 ? nReplacesId : m_nNextId++;
    QJsonObject jsonHints;
    for (auto it = hints.cbegin(); it != hints.cend(); ++it)
        jsonHints.insert(it.key(), HintValue(it.value()));
    m_calls.append(QJsonObject{
        {QStringLiteral("app_name"), strAppName},
        {QStringLiteral("replaces_id"), static_cast<qint64>(nReplacesId)},
        {QStringLiteral("app_icon"), strAppIcon},
        {QStringLiteral("summary"), strSummary},
        {QStringLiteral("body"), strBody},
        {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
        {QStringLiteral("hints"), jsonHints},
        {QStringLiteral("expire_timeout"), nExpireMs},
        {QStringLiteral("id"), static_cast<qint64>(nId)},
    });
    return nId;
}

QStringList CRecordingNotifications::GetCapabilities()
{
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    if (m_bPlaysSounds)
        capabilities << QStringLiteral("sound");
    return capabilities;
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
