// A Wayland compositor of the test's own: weston on its headless backend
// (drawn in memory by the CPU renderer) with a private XDG_RUNTIME_DIR, for
// the real program on a Wayland session, and screenshots of it.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class CWeston
{
public:
    CWeston() = default;
    ~CWeston();
    CWeston(const CWeston&) = delete;
    CWeston& operator=(const CWeston&) = delete;

    // Starts weston and waits until its socket listens; false (with Error())
    // when weston is missing or does not come up.
    bool Start();
    const QString& Error() const { return m_strError; }

    // The environment a client of this compositor needs: XDG_RUNTIME_DIR and
    // WAYLAND_DISPLAY.
    QStringList ClientEnvironment() const;
    // The runtime folder (the program's one-copy socket lands there too).
    QString RuntimeFolder() const { return m_runtime.path(); }

    // A PNG of the whole output at strPath (weston-screenshooter).
    bool Screenshot(const QString& strPath);
    // weston's log, for failure messages.
    QString Log() const;

private:
    QTemporaryDir m_runtime;
    QProcess m_weston;
    QString m_strError;
};
