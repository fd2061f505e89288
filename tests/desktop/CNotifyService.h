// The recording notification service (the program in notify-service/) as a
// test drives it: started on a session bus of the test's own, it owns
// org.freedesktop.Notifications there; the test reads the Notify calls it
// recorded and makes it send ActionInvoked and NotificationClosed.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

// One Notify call as the service received it.
struct CRecordedNotice
{
    QString strAppName;
    uint nReplacesId = 0;
    QString strAppIcon;
    QString strSummary;
    QString strBody;
    QStringList actions;
    QVariantMap hints;  // texts as texts, numbers (the urgency byte) as numbers
    int nExpireMs = 0;
    uint nId = 0;  // the id the service answered with
};

// Expects of a notice what every new-mail notice of the program carries:
// its names and icon, the "default" action, the hints of new mail, the stay
// of a new-mail report; the body ends with strBodyEnd (markup escaped).
void ExpectNewMailNotice(const CRecordedNotice& notice, const QString& strBodyEnd);

class CNotifyService
{
public:
    // strAddress: the bus the service is to run on.
    explicit CNotifyService(const QString& strAddress);
    ~CNotifyService();
    CNotifyService(const CNotifyService&) = delete;
    CNotifyService& operator=(const CNotifyService&) = delete;

    // Starts the service and waits until it owns its names; false (with
    // Error()) when it does not come up. With bPlaysSounds it names "sound"
    // among its capabilities.
    bool Start(bool bPlaysSounds = false);
    const QString& Error() const { return m_strError; }

    // Gives up the service's name, or takes it again, and returns once the
    // bus has done it.
    void Unregister();
    bool Register();

    // The Notify calls so far, oldest first.
    std::vector<CRecordedNotice> Notices();
    void EmitActionInvoked(uint nId, const QString& strKey);
    void EmitClosed(uint nId, uint nReason = 2);

private:
    QString m_strConnection;  // the name of this side's own bus connection
    QDBusConnection m_bus;
    QProcess m_process;
    QString m_strError;
};
