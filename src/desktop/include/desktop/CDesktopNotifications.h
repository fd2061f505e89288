// The desktop's notification service (org.freedesktop.Notifications on the
// session bus) over Qt D-Bus: shows a notice, replacing the one this object
// showed last while it is still up, and reports its "default" action. A
// notice's sound goes to a service that plays sounds (its capability
// "sound") as the notice's "sound-file" hint; where the service does not,
// or the notice fails, the sound is handed back to be played by the caller.
#pragma once

#include <QDBusError>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

// One notice as the service's Notify call takes it.
struct CDesktopNotice
{
    QString strAppName;
    QString strAppIcon;
    QString strSummary;
    QString strBody;        // plain text; escaped for the service's markup when sent
    QStringList actions;    // key, label, key, label, ...
    QVariantMap hints;
    std::int32_t nExpireMs = -1;
    // The sound file to play with the notice; empty for none.
    QString strSoundFile;
};

class CDesktopNotifications : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* SERVICE = "org.freedesktop.Notifications";
    static constexpr const char* PATH = "/org/freedesktop/Notifications";

    CDesktopNotifications();
    ~CDesktopNotifications() override;

    // True when the session bus has the service now (running, or started by
    // the bus on demand).
    static bool IsServiceAvailable();

    // Sends notice; a notice of this object still shown is replaced by it.
    void Show(const CDesktopNotice& notice);

    // Called with the key of an action the user invoked on this object's notice.
    void SetActionHandler(std::function<void(const QString&)> fnHandler);
    // Called with a notice's sound file when the service will not play it.
    void SetSoundHandler(std::function<void(const QString&)> fnHandler);
    // Called with a notice the service did not take (the call failed: a
    // service that the bus could not start, or that crashed), so that its
    // owner shows it another way; its sound has gone to the sound handler.
    void SetFailureHandler(std::function<void(const CDesktopNotice&)> fnHandler);

    // The service's id of the notice shown last, 0 when none is up.
    std::uint32_t CurrentId() const { return m_nCurrentId; }

    // The body as sent: the service's markup characters escaped.
    static QString EscapeBody(const QString& strText);

private Q_SLOTS:
    void OnActionInvoked(uint nId, const QString& strKey);
    void OnNotificationClosed(uint nId, uint nReason);
    void OnNotifyReply(uint nId);
    void OnNotifyError(const QDBusError& error);
    void OnCapabilities(const QStringList& capabilities);
    void OnCapabilitiesError(const QDBusError& error);
    void OnServiceOwnerChanged();

private:
    // Whether the service plays a notice's sound: asked before the first
    // notice with a sound, and again once another program owns the service.
    enum class ESoundSupport
    {
        Unknown,
        Asking,
        Plays,
        Silent,
    };

    void Send(const CDesktopNotice& notice);
    void SendQueued();
    // Keeps notice as the one sent next; a sound of the one it replaces goes
    // with it.
    void Queue(const CDesktopNotice& notice);
    void AskForCapabilities();
    void HandBackSound(const QString& strFile);

    std::uint32_t m_nCurrentId = 0;
    bool m_bPending = false;                   // a Notify call awaits its reply
    std::optional<CDesktopNotice> m_queued;    // the newest notice sent after that reply
    QString m_strPendingSound;                 // the sound hinted in the call awaiting its reply
    ESoundSupport m_eSoundSupport = ESoundSupport::Unknown;
    bool m_bConnected = false;
    std::function<void(const QString&)> m_fnHandler;
    std::function<void(const QString&)> m_fnSoundHandler;
    std::function<void(const CDesktopNotice&)> m_fnFailureHandler;
    // The notice whose Notify call has not been answered yet.
    std::optional<CDesktopNotice> m_sending;
};
