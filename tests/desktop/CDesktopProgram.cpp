#include "CDesktopProgram.h"
#include "fixtures/CSessionBus.h"

#include <csignal>
#include <sys/prctl.h>

CDesktopProgram::CDesktopProgram()
{
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

CDesktopProgram::~CDesktopProgram()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool CDesktopProgram::Start(const QString& strProgram, const QStringList& args)
{
    m_process.setProcessEnvironment(CSessionBus::ProgramEnvironment());
    m_process.start(strProgram, args);
    return m_process.waitForStarted(10000);
}

QString CDesktopProgram::Output()
{
    return QString::fromLocal8Bit(m_process.readAll());
}
