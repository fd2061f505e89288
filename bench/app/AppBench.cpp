// Start-up time, resident memory and idle wake-ups of the real program, each
// against the minimal Qt Widgets dialog of MinimalDialog.cpp measured in the
// same run, on the throw-away desktop of scripts/e2e-desktop:
//   1. time from the start of the process to its first window on screen
//      (the X server's MapNotify), median of --runs starts each;
//   2. resident memory one second after that window showed;
//   3. the first sound of a fresh start: a "-m" start whose start-up check
//      finds one new message, --runs times; the time from the program's
//      "sound" line, and from its start, to the first audible sample on the
//      desktop's sound sink (recorded through its monitor);
//   4. resident memory after --checks checks from the tray menu against the
//      scripted POP3 server, each finding one new message (--sound 0: with
//      "Play a sound" off), counted from the first such check (whose
//      sound connects to the sound server), and at ten points on the way, to
//      tell growth that settles from growth that goes on;
//   5. context switches while idle in the tray for --idle-seconds, all threads.
// --startup-only 1 stops after 1 and 2; --program and --reference name other
// programs to start in place of this build's two (another build, a stand-in).
#include "CMapWatcher.h"

#include "e2e/CDesktop.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/StopProcess.h"
#include "settings/CPasswordStore.h"
#include "settings/CSeenRegister.h"
#include "settings/CSettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
struct COptions
{
    int nRuns = 7;
    int nChecks = 100;
    int nIdleSeconds = 60;
    int bSound = 1;  // "Play a sound" during the checks
    // The two programs started; another build's program or a stand-in for
    // it can be compared against the same reference, or against each other.
    QString strProgram = QStringLiteral(VELMORA_PROGRAM);
    QString strReference = QStringLiteral(VELMORA_MINIMAL_DIALOG);
    bool bStartupOnly = false;  // phases 1 and 2 only
};

// A /proc/PID/status field in its own unit (kB for memory).
long StatusField(qint64 nPid, const char* pszField, const QString& strTask = {})
{
    const QString strPath = strTask.isEmpty() ? QStringLiteral("/proc/%1/status").arg(nPid)
                                              : QStringLiteral("/proc/%1/task/%2/status").arg(nPid).arg(strTask);
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(pszField))
            return line.mid(static_cast<qsizetype>(std::strlen(pszField))).trimmed().split(' ').first().toLong();
    return -1;
}

long RssKb(qint64 nPid)
{
    return StatusField(nPid, "VmRSS:");
}

// Voluntary and involuntary context switches of every thread of the process.
long ContextSwitches(qint64 nPid)
{
    long nTotal = 0;
    for (const QString& strTask : QDir(QStringLiteral("/proc/%1/task").arg(nPid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        nTotal += StatusField(nPid, "voluntary_ctxt_switches:", strTask) +
                  StatusField(nPid, "nonvoluntary_ctxt_switches:", strTask);
    return nTotal;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QStringList ProgramEnvironment()
{
    return {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("VELMORA_VERBOSE=1")};
}

// Starts strProgram and returns the milliseconds to its first mapped window,
// or a negative number; the program is left running in program.
double TimeToWindow(CMapWatcher& watcher, CTracedProgram& program, const QString& strProgram,
                    const QStringList& args)
{
    watcher.Drain();
    QElapsedTimer clock;
    clock.start();
    if (!program.Start(strProgram, args, ProgramEnvironment()))
        return -1;
    const std::int64_t nMapped = watcher.WaitForMap(clock, 30000);
    return nMapped < 0 ? -1 : nMapped / 1e6;
}

void Stop(CTracedProgram& program)
{
    StopProcess(program.Process());
}

// The header of a new message.
std::string NewMessageHeader(int nCheck)
{
    return "+OK 300 octets\r\n"
           "From: Ann Example <ann@example.com>\r\n"
           "To: bob@example.com\r\n"
           "Subject: Message " + std::to_string(nCheck) + "\r\n"
           "Date: Mon, 21 Dec 2026 10:00:00 +0000\r\n"
           "Message-ID: <bench-" + std::to_string(nCheck) + "@example.com>\r\n"
           "\r\n.\r\n";
}

// Check nCheck of the mailbox: three old messages and "new-N". The first
// check of an empty register learns them all; a register that holds the old
// ones (and not this one) finds the fourth new.
void ScriptOneCheck(CScriptedPop3Server& server, int nCheck, bool bNew)
{
    const std::string strNew = "new-" + std::to_string(nCheck);
    server.Login("ann", "secret").Expect("stat").Line("+OK 4 4000");
    server.Listing({"id-1", "id-2", "id-3", strNew});
    if (bNew)
        server.Expect("top 4 0").Raw(NewMessageHeader(nCheck));
    server.Expect("quit").Line("+OK bye").WaitClose();
}

int Fail(const std::string& strWhat)
{
    std::fprintf(stderr, "app bench: %s\n", strWhat.c_str());
    return 1;
}

COptions ParseOptions(int argc, char** argv)
{
    COptions options;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string strName = argv[i];
        const int nValue = std::atoi(argv[i + 1]);
        if (strName == "--runs")
            options.nRuns = std::max(1, nValue);
        else if (strName == "--checks")
            options.nChecks = std::max(1, nValue);
        else if (strName == "--idle-seconds")
            options.nIdleSeconds = std::max(1, nValue);
        else if (strName == "--sound")
            options.bSound = nValue != 0 ? 1 : 0;
        else if (strName == "--program")
            options.strProgram = QString::fromLocal8Bit(argv[i + 1]);
        else if (strName == "--reference")
            options.strReference = QString::fromLocal8Bit(argv[i + 1]);
        else if (strName == "--startup-only")
            options.bStartupOnly = nValue != 0;
    }
    return options;
}

// Runs this benchmark again inside a desktop of its own; returns only when
// that cannot be started.
int RunInsideADesktop(int argc, char** argv)
{
    std::vector<char*> args{const_cast<char*>(VELMORA_HARNESS), const_cast<char*>("run"), argv[0]};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(VELMORA_HARNESS, args.data());
    return Fail("cannot start the desktop " VELMORA_HARNESS);
}

// Phases 1 and 2: the two programs take turns starting; the first round only
// fills the caches.
struct CStartup
{
    std::vector<double> appTimes, refTimes;
    long nAppRss = 0, nRefRss = 0;
};

bool MeasureStartup(CMapWatcher& watcher, const COptions& options, CStartup& startup)
{
    for (int nRun = 0; nRun <= options.nRuns; ++nRun)
    {
        CTracedProgram ref, prog;
        const double dRef = TimeToWindow(watcher, ref, options.strReference, {});
        QTest::qWait(1000);
        const long nRef = RssKb(ref.Pid());
        Stop(ref);
        const double dApp = TimeToWindow(watcher, prog, options.strProgram, {});
        QTest::qWait(1000);
        const long nApp = RssKb(prog.Pid());
        Stop(prog);
        if (dRef < 0 || dApp < 0)
            return false;
        if (nRun == 0)
            continue;
        startup.refTimes.push_back(dRef);
        startup.appTimes.push_back(dApp);
        startup.nRefRss = std::max(startup.nRefRss, nRef);
        startup.nAppRss = std::max(startup.nAppRss, nApp);
    }
    return true;
}

// The settings of the checks: the scripted server, the built-in sound as
// asked, the register holding seenIds when it is not empty.
void StoreCheckSettings(const CScriptedPop3Server& server, int bSound, const std::vector<std::string>& seenIds = {})
{
    {
        CSettingsStore settings;
        CPasswordStore passwords;
        CSettingsRecord record = settings.Load();
        record.account.strServer = server.Server();
        record.account.strAccount = "ann";
        record.account.strPassword = "secret";
        record.account.bRememberPassword = true;
        record.account.nSecurity = 0;  // the scripted server speaks clear text
        record.nIntervalMinutes = 60;
        record.bPlaySound = bSound != 0;
        record.bUseDefaultSound = true;
        settings.Save(record, &passwords);
        if (!seenIds.empty())
        {
            CSeenRegister seen(record.account.strServer, record.account.strAccount);
            seen.Reset();
            for (const std::string& strId : seenIds)
                seen.MarkSeen(strId);
            seen.PurgeUnseen();
            seen.CommitMarks();
        }
    }
    CTempStore::CloseConnection();
}

// Phase 3: the first sound of each of --runs fresh starts (the first start
// only fills the caches).
struct CFirstSound
{
    std::vector<double> fromLine, fromStart;
};

bool MeasureFirstSound(const COptions& options, CFirstSound& first, std::string& strError)
{
    // Silence played into the sink all along keeps it rendering in short
    // periods, as a sound card does: an idle null sink wakes up for a new
    // stream only at the end of its current block, up to two seconds later.
    QProcess silence;
    silence.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("--latency-msec=10"),
                                            QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                            QStringLiteral("--channels=1"), QStringLiteral("--rate=22050"),
                                            QStringLiteral("/dev/zero")});
    if (!silence.waitForStarted(10000))
    {
        strError = "cannot play silence into the sink";
        return false;
    }
    for (int nRun = 0; nRun <= options.nRuns; ++nRun)
    {
        CScriptedPop3Server server;
        ScriptOneCheck(server, nRun, true);
        if (!server.Start(strError))
            return false;
        StoreCheckSettings(server, 1, {"id-1", "id-2", "id-3"});

        // The sink's monitor, with a short latency so that the first samples
        // of a sound on an idle sink are recorded, and promptly.
        QProcess recorder;
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("-d"), QString::fromLocal8Bit(std::getenv("E2E_SINK_MONITOR")),
                        QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                        QStringLiteral("--rate=22050")});
        if (!recorder.waitForStarted(10000) ||
            !QTest::qWaitFor(
                [] {
                    return !CDesktop::Run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                                                    QStringLiteral("source-outputs")})
                                .trimmed()
                                .isEmpty();
                },
                10000))
        {
            strError = "cannot record the sound sink";
            return false;
        }

        CTracedProgram prog;
        QElapsedTimer clock;
        clock.start();
        if (!prog.Start(options.strProgram, {QStringLiteral("-m")}, ProgramEnvironment()))
        {
            strError = "cannot start the program";
            return false;
        }
        double dLine = -1, dAudible = -1;
        QByteArray samples;
        qint64 nRecorded = 0;
        int nLoudest = 0;
        // The trace's lines leave the program once per turn of its event
        // loop: the line may come in after the sound.
        while ((dAudible < 0 || dLine < 0) && clock.elapsed() < 30000)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            recorder.waitForReadyRead(1);
            // Whole samples only; an odd byte waits for its other half.
            samples += recorder.readAllStandardOutput();
            const qsizetype nWhole = samples.size() & ~qsizetype(1);
            nRecorded += nWhole;
            nLoudest = std::max(nLoudest, CDesktop::Loudness(samples.left(nWhole)));
            if (dAudible < 0 && nLoudest > 1000)
                dAudible = clock.nsecsElapsed() / 1e6;
            samples.remove(0, nWhole);
            if (dLine < 0 && prog.CountLines(QStringLiteral("sound builtin")) > 0)
                dLine = clock.nsecsElapsed() / 1e6;
        }
        Stop(prog);
        StopProcess(recorder);
        if (dAudible < 0 || dLine < 0)
        {
            strError = "no sound was heard (" + std::to_string(nRecorded) + " bytes recorded, the loudest sample " +
                       std::to_string(nLoudest) + "): " + prog.AllText().toStdString();
            return false;
        }
        if (nRun == 0)
            continue;
        first.fromLine.push_back(dAudible - dLine);
        first.fromStart.push_back(dAudible);
    }
    StopProcess(silence);
    return true;
}

// The program's tray icon: a small window of ours at the bottom of the screen.
std::optional<CDesktop::CWindow> FindTrayIcon()
{
    const QRect rcScreen = CDesktop::ScreenGeometry();
    std::optional<CDesktop::CWindow> icon;
    for (const auto& window : CDesktop::VisibleWindows(QStringLiteral("velmora")))
        if (window.rc.top() >= rcScreen.bottom() - 32 && window.rc.width() <= 32)
            icon = window;
    return icon;
}

// One check chosen from the tray menu; false with strError when it did not run.
bool CheckFromTheTrayMenu(CTracedProgram& prog, const CDesktop::CWindow& icon, std::string& strError)
{
    const int nClosed = prog.CountLines(QStringLiteral("event 1"));
    CDesktop::Click(icon.rc.center());
    // The menu: the one window of ours neither in the panel nor the notifier.
    std::optional<CDesktop::CWindow> menu;
    (void)QTest::qWaitFor(
        [&] {
            for (const auto& window : CDesktop::VisibleWindows(QStringLiteral("velmora")))
                if (window.rc.width() != 220 && window.rc.height() > 96)
                    menu = window;
            return menu.has_value();
        },
        10000);
    if (!menu)
    {
        strError = "the tray menu did not open";
        return false;
    }
    // Its first item is "Check email now!".
    CDesktop::Click(QPoint(menu->rc.center().x(), menu->rc.top() + 12));
    if (!QTest::qWaitFor([&] { return prog.CountLines(QStringLiteral("event 1")) > nClosed; }, 20000))
    {
        strError = "the check did not end";
        return false;
    }
    return true;
}

// Phase 4: the resident size after the start-up check, after the first check
// from the menu (its sound loads the sound server's driver and connects), at
// every tenth of the --checks checks after it and after all of them.
struct CChecks
{
    long nAppRssStartup = 0;
    long nAppRssFirstCheck = 0;
    std::vector<std::pair<int, long>> samples;
    double dSeconds = 0;
    long nAppRss = 0, nRefRss = 0;
};

bool RunChecks(CTracedProgram& prog, CTracedProgram& ref, const CDesktop::CWindow& icon,
               CScriptedPop3Server& server, const COptions& options, CChecks& checks, std::string& strError)
{
    QTest::qWait(1000);
    checks.nAppRssStartup = RssKb(prog.Pid());
    if (!CheckFromTheTrayMenu(prog, icon, strError))
    {
        strError = "the first check: " + strError;
        return false;
    }
    QTest::qWait(1000);
    checks.nAppRssFirstCheck = RssKb(prog.Pid());
    const int nSampleEvery = std::max(1, options.nChecks / 10);
    QElapsedTimer checkClock;
    checkClock.start();
    for (int i = 0; i < options.nChecks; ++i)
    {
        if (i > 0 && i % nSampleEvery == 0)
            checks.samples.emplace_back(i, RssKb(prog.Pid()));
        if (!CheckFromTheTrayMenu(prog, icon, strError))
        {
            strError = "check " + std::to_string(i + 1) + ": " + strError;
            return false;
        }
    }
    checks.dSeconds = checkClock.elapsed() / 1000.0;
    if (!server.WaitDone(10000))
    {
        strError = "the server script was not used up";
        return false;
    }
    QTest::qWait(1000);
    checks.nAppRss = RssKb(prog.Pid());
    checks.nRefRss = RssKb(ref.Pid());
    return true;
}

// Phase 5: context switches of all threads while idle in the tray, once the
// notifier has gone.
std::pair<long, long> MeasureIdle(CTracedProgram& prog, CTracedProgram& ref, int nIdleSeconds)
{
    QTest::qWait(8000);
    const long nAppSwitches = ContextSwitches(prog.Pid());
    const long nRefSwitches = ContextSwitches(ref.Pid());
    QTest::qWait(nIdleSeconds * 1000);
    return {ContextSwitches(prog.Pid()) - nAppSwitches, ContextSwitches(ref.Pid()) - nRefSwitches};
}

void PrintStartupLines(const CStartup& startup)
{
    const double dApp = Median(startup.appTimes);
    const double dRef = Median(startup.refTimes);
    std::printf("%-38s %12s %12s %8s\n", "measure", "velmora", "reference", "ratio");
    std::printf("%-38s %10.1f ms %10.1f ms %8.2f\n", "start to shown window (median)", dApp, dRef, dApp / dRef);
    std::printf("%-38s %9ld KiB %9ld KiB %8.2f\n", "resident memory after start-up", startup.nAppRss,
                startup.nRefRss, double(startup.nAppRss) / double(startup.nRefRss));
}

void PrintStartup(const COptions& options, const CStartup& startup)
{
    std::printf("velmora application benchmark (%d starts each, start-up only)\n", options.nRuns);
    std::printf("program: %s\nreference: %s\n", qPrintable(options.strProgram), qPrintable(options.strReference));
    PrintStartupLines(startup);
}

void PrintResults(const COptions& options, const CStartup& startup, const CFirstSound& first,
                  const CChecks& checks, const std::pair<long, long>& idle)
{
    std::printf("velmora application benchmark (%d starts each, %d checks with new mail %s sound, %d s idle)\n",
                options.nRuns, options.nChecks, options.bSound ? "with" : "without", options.nIdleSeconds);
    PrintStartupLines(startup);
    std::printf("%-38s %10.1f ms\n", "first sound: \"sound\" line to the sink", Median(first.fromLine));
    std::printf("%-38s %10.1f ms\n", "first sound: start to the sink", Median(first.fromStart));
    std::printf("%-38s %9ld KiB %9ld KiB %8.2f\n", "resident memory after the checks", checks.nAppRss,
                checks.nRefRss, double(checks.nAppRss) / double(checks.nRefRss));
    std::printf("%-38s %9ld KiB (after the start-up check: %ld KiB, after the first from the menu: %ld KiB)\n",
                "growth over the checks", checks.nAppRss - checks.nAppRssFirstCheck, checks.nAppRssStartup,
                checks.nAppRssFirstCheck);
    std::printf("%-38s", "growth after N checks (KiB)");
    for (const auto& [nAfter, nRss] : checks.samples)
        std::printf(" %d: %+ld", nAfter, nRss - checks.nAppRssFirstCheck);
    std::printf("\n");
    std::printf("%-38s %12ld %12ld\n", "context switches while idle", idle.first, idle.second);
    std::printf("%-38s %10.2f s\n", "time for the checks (menu driven)", checks.dSeconds);
}
}  // namespace

int main(int argc, char** argv)
{
    const COptions options = ParseOptions(argc, argv);
    if (std::getenv("DISPLAY") == nullptr || std::getenv("E2E_DIR") == nullptr)
        return RunInsideADesktop(argc, argv);

    QCoreApplication app(argc, argv);
    CMapWatcher watcher;
    if (!watcher.IsValid())
        return Fail("no X display");
    CTempStore store;
    CSettingsStore().Load();  // the first run's defaults: the window stays shown
    CTempStore::CloseConnection();

    CStartup startup;
    if (!MeasureStartup(watcher, options, startup))
        return Fail("a window did not show");
    if (options.bStartupOnly)
    {
        PrintStartup(options, startup);
        return 0;
    }

    std::string strError;
    CFirstSound first;
    if (!MeasureFirstSound(options, first, strError))
        return Fail(strError);

    // A register of this store's own: the start-up check learns the mailbox,
    // each check from the menu finds one new message.
    CTempStore checkStore;
    CScriptedPop3Server server;
    // The start-up check, the first from the menu, then --checks more.
    for (int i = 0; i <= options.nChecks + 1; ++i)
    {
        ScriptOneCheck(server, i, i > 0);
        if (i <= options.nChecks)
            server.Accept();
    }
    if (!server.Start(strError))
        return Fail(strError);
    StoreCheckSettings(server, options.bSound);

    CTracedProgram ref, prog;
    if (TimeToWindow(watcher, ref, options.strReference, {}) < 0)
        return Fail("the reference did not show");
    if (!prog.Start(options.strProgram, {QStringLiteral("-m")}, ProgramEnvironment()))
        return Fail("cannot start the program");
    if (prog.WaitForLine(QStringLiteral("tray add 133"), 30000) < 0 ||
        prog.WaitForLine(QStringLiteral("event 1"), 30000) < 0)
        return Fail("the start-up check did not run: " + prog.AllText().toStdString());
    const std::optional<CDesktop::CWindow> icon = FindTrayIcon();
    if (!icon)
        return Fail("no tray icon");

    CChecks checks;
    if (!RunChecks(prog, ref, *icon, server, options, checks, strError))
        return Fail(strError);
    const std::pair<long, long> idle = MeasureIdle(prog, ref, options.nIdleSeconds);
    Stop(prog);
    Stop(ref);
    PrintResults(options, startup, first, checks, idle);
    return 0;
}
