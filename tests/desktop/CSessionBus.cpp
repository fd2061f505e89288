#include "CSessionBus.h"
#include "fixtures/StopProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>

CSessionBus::~CSessionBus()
{
    StopProcess(m_daemon);
}

bool CSessionBus::Start()
{
    // The session bus's policy, without the system's service files: a name
    // nobody owns is never started on demand (no notification daemon of the
    // machine turns up in a test).
    if (!m_dir.isValid())
    {
        m_strError = QStringLiteral("no temporary folder");
        return false;
    }
    const QString strConfig = m_dir.filePath(QStringLiteral("session.conf"));
    QFile config(strConfig);
    if (!config.open(QIODevice::WriteOnly))
    {
        m_strError = QStringLiteral("cannot write ") + strConfig;
        return false;
    }
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:dir=%1</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n")
                     .arg(m_dir.path())
                     .toUtf8());
    config.close();
    // --nofork: it stays our child; --print-address: its address on standard
    // output, once it listens.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + strConfig, QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
    {
        m_strError = QStringLiteral("dbus-daemon does not start: ") + m_daemon.errorString();
        return false;
    }
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!output.contains('\n') && clock.elapsed() < 10000 && m_daemon.state() == QProcess::Running)
    {
        m_daemon.waitForReadyRead(500);
        output += m_daemon.readAllStandardOutput();
    }
    m_strAddress = QString::fromLocal8Bit(output).trimmed();
    if (m_strAddress.isEmpty())
    {
        m_strError = QStringLiteral("dbus-daemon tells no address: ") + QString::fromLocal8Bit(m_daemon.readAllStandardError());
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_strAddress.toLocal8Bit());
    return true;
}

QVariant CSessionBus::Property(const QString& strService, const QString& strPath, const QString& strInterface,
                               const QString& strName)
{
    QDBusMessage call = QDBusMessage::createMethodCall(strService, strPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << strInterface << strName;
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.isValid() ? reply.value().variant() : QVariant();
}
