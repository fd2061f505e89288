#include "CKeyringDaemon.h"
#include "fixtures/CSessionBus.h"
#include "fixtures/StopProcess.h"
#include "fixtures/WaitFor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcessEnvironment>

namespace
{
const QString SECRETS = QStringLiteral("org.freedesktop.secrets");

bool SecretsOnTheBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr && bus.interface()->isServiceRegistered(SECRETS).value();
}
}

CKeyringDaemon::~CKeyringDaemon()
{
    Stop();
}

bool CKeyringDaemon::Start()
{
    if (!m_home.isValid())
    {
        m_strError = QStringLiteral("no temporary folder");
        return false;
    }
    // Its keyrings under the fresh home, its control socket beside them.
    QProcessEnvironment env = CSessionBus::ProgramEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    QDir(m_home.path()).mkpath(QStringLiteral("data"));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // --unlock: the password of the login keyring (created with it) on
    // standard input.
    m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    if (!m_daemon.waitForStarted(10000))
    {
        m_strError = QStringLiteral("gnome-keyring-daemon does not start: ") + m_daemon.errorString();
        return false;
    }
    m_daemon.write("velmora-test-keyring-password");
    m_daemon.closeWriteChannel();
    if (!WaitFor([] { return SecretsOnTheBus(); }, 15000))
    {
        m_strError = QStringLiteral("the Secret Service did not come up: ") + Log();
        return false;
    }
    return true;
}

void CKeyringDaemon::Stop()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    StopProcess(m_daemon);
    // The next daemon must not find this one's name still on the bus.
    if (!WaitFor([] { return !SecretsOnTheBus(); }, 5000))
        qWarning("the keyring daemon's name is still on the session bus");
}

QString CKeyringDaemon::Log()
{
    m_strLog += QString::fromLocal8Bit(m_daemon.readAll());
    return m_strLog;
}
