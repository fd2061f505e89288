// A program of the test's desktop (a tray, a watcher on the session bus),
// started on the test's session bus (CSessionBus::Chosen()), killed with the
// test's process, its output kept for failure messages.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class CDesktopProgram
{
public:
    CDesktopProgram();
    ~CDesktopProgram();
    CDesktopProgram(const CDesktopProgram&) = delete;
    CDesktopProgram& operator=(const CDesktopProgram&) = delete;

    bool Start(const QString& strProgram, const QStringList& args);
    // What it wrote (standard output and error) since the last call.
    QString Output();

private:
    QProcess m_process;
};
