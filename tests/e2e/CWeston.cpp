#include "e2e/CWeston.h"
#include "fixtures/StopProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <csignal>
#include <sys/prctl.h>

namespace
{
const QString SOCKET = QStringLiteral("velmora-test-wayland");

QProcessEnvironment EnvironmentIn(const QString& strRuntime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), strRuntime);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}
}  // namespace

CWeston::~CWeston()
{
    StopProcess(m_weston, 10000);
}

bool CWeston::Start()
{
    if (!m_runtime.isValid())
    {
        m_strError = QStringLiteral("no temporary folder");
        return false;
    }
    // A runtime folder must be the user's alone.
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_weston.setProcessEnvironment(EnvironmentIn(m_runtime.path()));
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    m_weston.setStandardOutputFile(m_runtime.filePath(QStringLiteral("weston.log")));
    m_weston.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // --use-pixman: drawn, so that there is something to take a picture of;
    // --debug: the screenshot protocol is offered to every client; no idle
    // blanking, no configuration of the machine's.
    m_weston.start(QStringLiteral("weston"),
                   {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + SOCKET,
                    QStringLiteral("--use-pixman"), QStringLiteral("--width=1024"), QStringLiteral("--height=768"),
                    QStringLiteral("--idle-time=0"), QStringLiteral("--no-config"), QStringLiteral("--debug")});
    if (!m_weston.waitForStarted(10000))
    {
        m_strError = QStringLiteral("weston does not start: ") + m_weston.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    const QString strSocket = m_runtime.filePath(SOCKET);
    while (!QFileInfo(strSocket).exists() && clock.elapsed() < 20000 && m_weston.state() == QProcess::Running)
        m_weston.waitForFinished(100);
    if (m_weston.state() != QProcess::Running || !QFileInfo(strSocket).exists())
    {
        m_strError = QStringLiteral("weston's headless backend did not come up: ") + Log();
        return false;
    }
    return true;
}

QStringList CWeston::ClientEnvironment() const
{
    return {QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime.path(), QStringLiteral("WAYLAND_DISPLAY=") + SOCKET};
}

bool CWeston::Screenshot(const QString& strPath)
{
    // weston-screenshooter writes wayland-screenshot-<time>.png into its
    // working folder.
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    QProcess shooter;
    QProcessEnvironment env = EnvironmentIn(m_runtime.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), SOCKET);
    shooter.setProcessEnvironment(env);
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(20000) || shooter.exitStatus() != QProcess::NormalExit || shooter.exitCode() != 0)
        return false;
    const QStringList shots = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (shots.size() != 1)
        return false;
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile::remove(strPath);
    return QFile::copy(folder.filePath(shots.first()), strPath);
}

QString CWeston::Log() const
{
    QFile log(m_runtime.filePath(QStringLiteral("weston.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}
