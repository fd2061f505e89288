// The desktop of scripts/e2e-desktop as a test drives it: starts it, puts its
// environment into this process, finds windows, clicks, takes screenshots.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef VELMORA_ARTEFACTS
// Where a test on the desktop puts its pictures: artefacts/ in its build folder.
inline QString Artefact(const QString& strName)
{
    QDir().mkpath(QStringLiteral(VELMORA_ARTEFACTS));
    return QStringLiteral(VELMORA_ARTEFACTS) + '/' + strName;
}
#endif

// Stores the settings of a check of strServer as "ann" with the remembered
// password "secret", every 60 minutes, the built-in sound on or off, and
// closes this process's store connection so that the program has it alone.
// nSecurity: 0 clear text, 2 TLS (then strCaFile is the authority to trust).
void StoreCheckSettings(const std::string& strServer, int bPlaySound, const std::string& strMailProgram = {},
                        int nSecurity = 0, const std::string& strCaFile = {});

// The sanitizer build's options for a program on a real X display, as an
// environment entry: ASAN_OPTIONS as given, with the suppressions in
// pszSuppressions (what the X keyboard library does).
QString AsanOptionsForX(const char* pszSuppressions);

// The environment entries of the program on the desktop with the trace on:
// xcb, VELMORA_VERBOSE, and AsanOptionsForX with the full stack of each
// allocation (for the suppression of Qt D-Bus's kept descriptions).
QStringList TracedProgramOnX(const char* pszSuppressions);

class CDesktop
{
public:
    CDesktop() = default;
    ~CDesktop();
    CDesktop(const CDesktop&) = delete;
    CDesktop& operator=(const CDesktop&) = delete;

    // Starts the desktop (its panel without a tray unless bTray) and sets
    // DISPLAY, PULSE_SERVER, HOME and XDG_RUNTIME_DIR of this process to it;
    // false (with Error()) on failure.
    bool Start(const QString& strHarness, bool bTray = true);
    // Ends the desktop and every process it started.
    void Stop();
    const QString& Error() const { return m_strError; }
    // The harness's work folder and the monitor source of its null sink.
    const QString& WorkFolder() const { return m_strWork; }
    const QString& SinkMonitor() const { return m_strMonitor; }
    // The loudest of the signed 16-bit little-endian samples recorded from
    // that monitor (parec's s16le): its largest deviation from silence.
    static int Loudness(const QByteArray& samples);

    // Mapped top-level windows whose class is strClass, with their geometry
    // and their _NET_WM_WINDOW_TYPE (e.g. "_NET_WM_WINDOW_TYPE_POPUP_MENU").
    struct CWindow
    {
        unsigned long nId = 0;
        QRect rc;
        QString strType;
    };
    static std::vector<CWindow> VisibleWindows(const QString& strClass);
    // The window of class strClass titled strTitle that the window manager
    // manages (it has a WM_STATE), shown or minimized (a minimized window is
    // unmapped); 0 when there is none.
    static unsigned long ManagedWindow(const QString& strClass, const QString& strTitle);
    // Its ICCCM WM_STATE: "Normal" on screen, "Iconic" minimized, "Withdrawn"
    // hidden; empty when it has none (hidden before it was ever managed, or gone).
    static QString WindowState(unsigned long nId);
    static QRect ScreenGeometry();

    static bool Click(const QPoint& pt, int nButton = 1);
    static bool Screenshot(const QString& strPath);

    // Runs a program to its end (at most nTimeoutMs) and returns its standard
    // output; an empty text when it failed.
    static QString Run(const QString& strProgram, const QStringList& args, int nTimeoutMs = 10000);

private:
    std::unique_ptr<QProcess> m_pHarness;
    QString m_strError;
    QString m_strWork;
    QString m_strMonitor;
};

// A program under test: its standard error collected line by line (the
// VELMORA_VERBOSE trace), waited on with a deadline.
class CTracedProgram
{
public:
    CTracedProgram();
    ~CTracedProgram();

    // Starts strProgram with args and the extra environment entries
    // ("NAME=VALUE"; a bare "NAME" removes the variable) on the test's session
    // bus (CSessionBus::Chosen()); the child is killed when this process dies.
    bool Start(const QString& strProgram, const QStringList& args, const QStringList& env);
    // Lines of the trace so far.
    QStringList Lines() const;
    // Waits for a line beginning with strPrefix after the first nFrom lines;
    // returns its index or -1.
    int WaitForLine(const QString& strPrefix, int nTimeoutMs, int nFrom = 0);
    int CountLines(const QString& strPrefix) const;
    bool WaitForExit(int nTimeoutMs);
    int ExitCode() const;
    qint64 Pid() const;
    QProcess& Process() { return m_process; }
    // Everything the program wrote to standard error, for failure messages.
    QString AllText() const;

private:
    void ReadMore();
    QProcess m_process;
    QString m_strPartial;
    QStringList m_lines;
};
