#include "e2e/CDesktop.h"

#include "fixtures/CSessionBus.h"
#include "fixtures/CTempStore.h"
#include "fixtures/StoredRecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>

namespace
{
// The child goes when the test goes, whatever way the test ends.
void DieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}
}  // namespace

QString AsanOptionsForX(const char* pszSuppressions)
{
    const QString strOptions = qEnvironmentVariable("ASAN_OPTIONS");
    return QStringLiteral("ASAN_OPTIONS=") + strOptions + (strOptions.isEmpty() ? "" : ":") +
           QStringLiteral("suppressions=") + QString::fromLocal8Bit(pszSuppressions);
}

CDesktop::~CDesktop()
{
    Stop();
}

QStringList TracedProgramOnX(const char* pszSuppressions)
{
    return {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("VELMORA_VERBOSE=1"),
            AsanOptionsForX(pszSuppressions) + QStringLiteral(":fast_unwind_on_malloc=0")};
}

bool CDesktop::Start(const QString& strHarness, bool bTray)
{
    m_pHarness = std::make_unique<QProcess>();
    m_pHarness->setProgram(strHarness);
    QProcessEnvironment environment = CSessionBus::ProgramEnvironment();
    environment.insert(QStringLiteral("E2E_TRAY"), bTray ? QStringLiteral("1") : QStringLiteral("0"));
    m_pHarness->setProcessEnvironment(environment);
    m_pHarness->setArguments({QStringLiteral("serve")});
    m_pHarness->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_pHarness->start();
    if (!m_pHarness->waitForStarted(10000))
    {
        m_strError = QStringLiteral("cannot start ") + strHarness;
        return false;
    }
    QString strOutput;
    QElapsedTimer timer;
    timer.start();
    while (!strOutput.contains(QStringLiteral("\nready\n")) && timer.elapsed() < 60000)
    {
        if (m_pHarness->state() != QProcess::Running)
            break;
        m_pHarness->waitForReadyRead(200);
        strOutput += QString::fromLocal8Bit(m_pHarness->readAllStandardOutput());
    }
    if (!strOutput.contains(QStringLiteral("\nready\n")))
    {
        m_strError = QStringLiteral("the desktop did not come up: ") + strOutput;
        return false;
    }
    for (const QString& strLine : strOutput.split('\n', Qt::SkipEmptyParts))
    {
        const qsizetype nEq = strLine.indexOf('=');
        if (nEq <= 0)
            continue;
        const QString strName = strLine.left(nEq);
        const QString strValue = strLine.mid(nEq + 1);
        if (strName == QLatin1String("E2E_DIR"))
            m_strWork = strValue;
        else if (strName == QLatin1String("E2E_SINK_MONITOR"))
            m_strMonitor = strValue;
        else
            qputenv(strName.toLocal8Bit().constData(), strValue.toLocal8Bit());
    }
    return true;
}

void CDesktop::Stop()
{
    if (!m_pHarness)
        return;
    // The harness cleans up when its standard input closes.
    m_pHarness->closeWriteChannel();
    if (!m_pHarness->waitForFinished(20000))
    {
        m_pHarness->terminate();
        m_pHarness->waitForFinished(5000);
    }
    m_pHarness.reset();
}

QString CDesktop::Run(const QString& strProgram, const QStringList& args, int nTimeoutMs)
{
    QProcess process;
    process.start(strProgram, args);
    if (!process.waitForFinished(nTimeoutMs))
    {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

std::vector<CDesktop::CWindow> CDesktop::VisibleWindows(const QString& strClass)
{
    std::vector<CWindow> windows;
    const QString strIds = Run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--class"), strClass});
    static const QRegularExpression s_reGeometry(
        QStringLiteral("X=(-?\\d+)\\s+Y=(-?\\d+)\\s+WIDTH=(\\d+)\\s+HEIGHT=(\\d+)"));
    for (const QString& strId : strIds.split('\n', Qt::SkipEmptyParts))
    {
        CWindow window;
        window.nId = strId.trimmed().toULong();
        const QString strGeometry =
            Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), strId})
                .replace('\n', ' ');
        const auto match = s_reGeometry.match(strGeometry);
        if (!match.hasMatch())
            continue;
        window.rc = QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                          match.captured(4).toInt());
        const QString strType =
            Run(QStringLiteral("xprop"), {QStringLiteral("-id"), strId, QStringLiteral("_NET_WM_WINDOW_TYPE")});
        const qsizetype nEq = strType.indexOf('=');
        window.strType = nEq < 0 ? QString() : strType.mid(nEq + 1).split(',').first().trimmed();
        windows.push_back(window);
    }
    return windows;
}

unsigned long CDesktop::ManagedWindow(const QString& strClass, const QString& strTitle)
{
    const QString strIds = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), strClass});
    for (const QString& strId : strIds.split('\n', Qt::SkipEmptyParts))
    {
        const QString strProperties =
            Run(QStringLiteral("xprop"), {QStringLiteral("-id"), strId, QStringLiteral("WM_STATE"), QStringLiteral("WM_NAME")});
        if (strProperties.contains(QStringLiteral("window state:")) &&
            strProperties.contains('"' + strTitle + '"'))
            return strId.trimmed().toULong();
    }
    return 0;
}

QString CDesktop::WindowState(unsigned long nId)
{
    const QString strState =
        Run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(nId), QStringLiteral("WM_STATE")});
    const qsizetype nAt = strState.indexOf(QStringLiteral("window state: "));
    return nAt < 0 ? QString() : strState.mid(nAt + 14).section('\n', 0, 0).trimmed();
}

QRect CDesktop::ScreenGeometry()
{
    const QStringList parts = Run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")})
                                  .split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return {};
    return QRect(0, 0, parts[0].toInt(), parts[1].trimmed().toInt());
}

bool CDesktop::Click(const QPoint& pt, int nButton)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(pt.x()), QString::number(pt.y()),
                   QStringLiteral("click"), QString::number(nButton)});
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

bool CDesktop::Screenshot(const QString& strPath)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/import"),
                  {QStringLiteral("-window"), QStringLiteral("root"), strPath});
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

CTracedProgram::CTracedProgram()
{
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { ReadMore(); });
    m_process.setChildProcessModifier(DieWithParent);
}

CTracedProgram::~CTracedProgram()
{
    if (m_process.state() != QProcess::NotRunning)
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool CTracedProgram::Start(const QString& strProgram, const QStringList& args, const QStringList& env)
{
    QProcessEnvironment environment = CSessionBus::ProgramEnvironment();
    for (const QString& strEntry : env)
    {
        const qsizetype nEq = strEntry.indexOf('=');
        if (nEq < 0)
            environment.remove(strEntry);
        else
            environment.insert(strEntry.left(nEq), strEntry.mid(nEq + 1));
    }
    m_process.setProcessEnvironment(environment);
    m_process.start(strProgram, args);
    return m_process.waitForStarted(10000);
}

void CTracedProgram::ReadMore()
{
    m_strPartial += QString::fromLocal8Bit(m_process.readAllStandardError());
    qsizetype nEnd;
    while ((nEnd = m_strPartial.indexOf('\n')) >= 0)
    {
        m_lines.append(m_strPartial.left(nEnd));
        m_strPartial.remove(0, nEnd + 1);
    }
}

QStringList CTracedProgram::Lines() const
{
    return m_lines;
}

int CTracedProgram::WaitForLine(const QString& strPrefix, int nTimeoutMs, int nFrom)
{
    int nFound = -1;
    (void)QTest::qWaitFor(
        [&] {
            for (int i = nFrom; i < m_lines.size(); ++i)
            {
                if (m_lines[i].startsWith(strPrefix))
                {
                    nFound = i;
                    return true;
                }
            }
            return false;
        },
        nTimeoutMs);
    return nFound;
}

int CTracedProgram::CountLines(const QString& strPrefix) const
{
    int nCount = 0;
    for (const QString& strLine : m_lines)
        nCount += strLine.startsWith(strPrefix) ? 1 : 0;
    return nCount;
}

bool CTracedProgram::WaitForExit(int nTimeoutMs)
{
    return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, nTimeoutMs);
}

int CTracedProgram::ExitCode() const
{
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

qint64 CTracedProgram::Pid() const
{
    return m_process.processId();
}

QString CTracedProgram::AllText() const
{
    return m_lines.join('\n') + '\n' + m_strPartial;
}

void StoreCheckSettings(const std::string& strServer, int bPlaySound, const std::string& strMailProgram,
                        int nSecurity, const std::string& strCaFile)
{
    StoreRecord([&](CSettingsRecord& record) {
        record.account.strServer = strServer;
        record.account.strAccount = "ann";
        record.account.strPassword = "secret";
        record.account.bRememberPassword = true;
        record.account.nSecurity = nSecurity;
        record.account.strCaFile = strCaFile;
        record.nIntervalMinutes = 60;
        record.strMailProgram = strMailProgram;
        record.bPlaySound = bPlaySound != 0;
        record.bUseDefaultSound = true;
    });
    CTempStore::CloseConnection();
}

int CDesktop::Loudness(const QByteArray& samples)
{
    int nMax = 0;
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
    {
        const auto nSample = static_cast<std::int16_t>(static_cast<unsigned char>(samples[i]) |
                                                       (static_cast<unsigned char>(samples[i + 1]) << 8));
        nMax = std::max(nMax, std::abs(static_cast<int>(nSample)));
    }
    return nMax;
}
