// A D-Bus session bus of the test's own: a dbus-daemon with the session's
// policy started in a fresh folder, its address put into DBUS_SESSION_BUS_ADDRESS for the life of
// the object. Start it before anything in the process opens the session bus.
#pragma once

#include <QProcess>
#include <QString>
#include <QVariant>
#include <QTemporaryDir>

class CSessionBus
{
public:
    CSessionBus() = default;
    ~CSessionBus();
    CSessionBus(const CSessionBus&) = delete;
    CSessionBus& operator=(const CSessionBus&) = delete;

    // False (with Error()) when the daemon does not start or tell its address.
    bool Start();
    const QString& Address() const { return m_strAddress; }
    const QString& Error() const { return m_strError; }

    // A property of strService's object on the session bus (Properties.Get);
    // an invalid QVariant when it cannot be read.
    static QVariant Property(const QString& strService, const QString& strPath, const QString& strInterface,
                             const QString& strName);

private:
    QTemporaryDir m_dir;  // its configuration and its socket
    QProcess m_daemon;
    QString m_strAddress;
    QString m_strError;
};
