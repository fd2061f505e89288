// The desktop's notification service as the program under test sees it:
// org.freedesktop.Notifications on the session bus, recording every Notify
// call and sending the service's signals (ActionInvoked, NotificationClosed)
// when told to, as a user's click or the notice's end would.
#pragma once

#include <QDBusConnection>
#include <QJsonArray>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class CRecordingNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit CRecordingNotifications(const QDBusConnection& bus);
    ~CRecordingNotifications() override;

    // Takes the service's name (and exports the object); false when the bus
    // refuses it. Release gives the name up again.
    bool Claim();
    void Release();

    // Names "sound" among its capabilities: a service that plays a notice's
    // "sound-file" hint.
    void SetPlaysSounds(bool bPlays) { m_bPlaysSounds = bPlays; }

    // Every Notify call so far, oldest first, one JSON object each.
    const QJsonArray& Calls() const { return m_calls; }
    void EmitActionInvoked(uint nId, const QString& strKey);
    void EmitClosed(uint nId, uint nReason);

public Q_SLOTS:
    uint Notify(const QString& strAppName, uint nReplacesId, const QString& strAppIcon, const QString& strSummary,
                const QString& strBody, const QStringList& actions, const QVariantMap& hints, int nExpireMs);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& strVendor, QString& strVersion, QString& strSpecVersion);
    void CloseNotification(uint nId);

Q_SIGNALS:
    void ActionInvoked(uint nId, const QString& strKey);
    void NotificationClosed(uint nId, uint nReason);

private:
    QDBusConnection m_bus;
    QJsonArray m_calls;
    uint m_nNextId = 1;
    bool m_bPlaysSounds = false;
};
