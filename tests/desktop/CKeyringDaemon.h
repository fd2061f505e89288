// A gnome-keyring-daemon of the test's own on its session bus: the Secret
// Service with a login keyring in a fresh home folder, unlocked with a test
// password. Stopping it, or the end of the object, ends the daemon.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class CKeyringDaemon
{
public:
    CKeyringDaemon() = default;
    ~CKeyringDaemon();
    CKeyringDaemon(const CKeyringDaemon&) = delete;
    CKeyringDaemon& operator=(const CKeyringDaemon&) = delete;

    // Starts it on the test's session bus (CSessionBus::Chosen()) and waits
    // until the bus has org.freedesktop.secrets; false (with Error()) otherwise.
    bool Start();
    void Stop();
    const QString& Error() const { return m_strError; }
    // What the daemon wrote, for failure messages.
    QString Log();

private:
    QTemporaryDir m_home;
    QProcess m_daemon;
    QString m_strError;
    QString m_strLog;
};
