// A notification service for tests: org.freedesktop.Notifications on a bus
// connection of its own, recording every Notify call and able to send the
// service's signals (ActionInvoked, NotificationClosed) as a user's click or
// the notice's end would.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

struct CRecordedNotice
{
    QString strAppName;
    uint nReplacesId = 0;
    QString strAppIcon;
    QString strSummary;
    QString strBody;
    QStringList actions;
    QVariantMap hints;
    int nExpireMs = 0;
    uint nId = 0;  // the id the service answered with
};

class CRecordingNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Connects to the session bus at strAddress as a connection of its own.
    explicit CRecordingNotifications(const QString& strAddress);
    ~CRecordingNotifications() override;

    // Takes the service's name; false when the bus refuses it.
    bool Register();
    void Unregister();

    const std::vector<CRecordedNotice>& Notices() const { return m_notices; }
    void EmitActionInvoked(uint nId, const QString& strKey);
    void EmitClosed(uint nId, uint nReason = 2);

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
    std::vector<CRecordedNotice> m_notices;
    uint m_nNextId = 1;
};
