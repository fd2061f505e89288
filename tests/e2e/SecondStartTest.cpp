// One copy per store, with the real program offscreen on a session bus of the
// test's own: a second start hands over its command line and leaves with
// status 0, the running copy shows its form for a plain start only, a copy
// for another store runs beside it, the name of a killed copy is free for the
// next start, a copy that does not answer holds a later start up only for a
// while (and what it was asked is not done afterwards), and without a
// session bus every copy runs alone and none starts a bus.
#include "fixtures/CSessionBus.h"
#include "e2e/CDesktop.h"
#include "fixtures/CTempStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

namespace
{
// Generous: the sanitizer build starts a good deal slower.
constexpr int START_TIMEOUT_MS = 30000;

class SecondStart : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_bus.Start()) << m_bus.Error().toStdString(); }

    QStringList Env(const std::string& strStore) const
    {
        return {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("VELMORA_VERBOSE=1"),
                QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime.path(),
                QStringLiteral("VELMORA_STORE=") + QString::fromStdString(strStore)};
    }

    // Starts a copy and waits until it owns its name on the bus.
    static bool StartRunning(CTracedProgram& program, const QStringList& env)
    {
        return program.Start(QStringLiteral(VELMORA_PROGRAM), {}, env) &&
               program.WaitForLine(QStringLiteral("instance owner of "), START_TIMEOUT_MS) >= 0;
    }

    // A later start of the program: its exit status, or -1 when it does not end.
    int StartAgain(const std::string& strStore, const QStringList& args)
    {
        CTracedProgram later;
        if (!later.Start(QStringLiteral(VELMORA_PROGRAM), args, Env(strStore)) || !later.WaitForExit(START_TIMEOUT_MS))
            return -1;
        m_strLaterText = later.AllText().toStdString();
        return later.ExitCode();
    }

    CSessionBus m_bus;
    CTempStore m_store;
    QTemporaryDir m_runtime;
    std::string m_strLaterText;
};
}  // namespace

TEST_F(SecondStart, HandsOverTheCommandLineAndLeaves)
{
    CTracedProgram running;
    ASSERT_TRUE(StartRunning(running, Env(m_store.GetStorePath()))) << running.AllText().toStdString();

    // -m: the running copy leaves its window as it is.
    EXPECT_EQ(StartAgain(m_store.GetStorePath(), {QStringLiteral("-m")}), 0) << m_strLaterText;
    EXPECT_GE(running.WaitForLine(QStringLiteral("instance second start: nothing to do"), 10000), 0)
        << running.AllText().toStdString();
    // A plain start: the form.
    EXPECT_EQ(StartAgain(m_store.GetStorePath(), {}), 0) << m_strLaterText;
    EXPECT_GE(running.WaitForLine(QStringLiteral("instance second start: the form"), 10000), 0)
        << running.AllText().toStdString();
    // The later copies showed nothing of their own: no tray icon, no window,
    // no store of their own opened.
    EXPECT_EQ(m_strLaterText.find("tray add"), std::string::npos) << m_strLaterText;
    EXPECT_EQ(m_strLaterText.find("store opened"), std::string::npos) << m_strLaterText;

    // A copy for another store is another copy, under a name of its own.
    CTempStore other;
    CTracedProgram beside;
    EXPECT_TRUE(StartRunning(beside, Env(other.GetStorePath()))) << beside.AllText().toStdString();
    const QString strRunning = running.Lines().filter(QStringLiteral("instance owner of ")).value(0);
    const QString strBeside = beside.Lines().filter(QStringLiteral("instance owner of ")).value(0);
    EXPECT_NE(strRunning, strBeside);
    EXPECT_EQ(running.CountLines(QStringLiteral("instance second start")), 2);
    beside.Process().terminate();
    EXPECT_TRUE(beside.WaitForExit(10000));

    running.Process().terminate();
    EXPECT_TRUE(running.WaitForExit(10000));
}

TEST_F(SecondStart, TheNameOfAKilledCopyIsFreeForTheNext)
{
    {
        CTracedProgram killed;
        ASSERT_TRUE(StartRunning(killed, Env(m_store.GetStorePath()))) << killed.AllText().toStdString();
        ::kill(static_cast<pid_t>(killed.Pid()), SIGKILL);
        ASSERT_TRUE(killed.WaitForExit(10000));
    }
    // The bus gave the name back with the killed copy's connection.
    CTracedProgram next;
    ASSERT_TRUE(StartRunning(next, Env(m_store.GetStorePath()))) << next.AllText().toStdString();
    EXPECT_EQ(StartAgain(m_store.GetStorePath(), {QStringLiteral("-m")}), 0) << m_strLaterText;
    EXPECT_GE(next.WaitForLine(QStringLiteral("instance second start: nothing to do"), 10000), 0)
        << next.AllText().toStdString();
    next.Process().terminate();
    EXPECT_TRUE(next.WaitForExit(10000));
}

TEST_F(SecondStart, ACopyThatDoesNotAnswerHoldsALaterStartUpOnlyForAWhile)
{
    CTracedProgram running;
    // In a process group of its own: the kernel hangs up a stopped process
    // whose group loses its last tie to the session when another member
    // ends (here, the later copy).
    running.Process().setChildProcessModifier([]() { ::setpgid(0, 0); });
    ASSERT_TRUE(StartRunning(running, Env(m_store.GetStorePath()))) << running.AllText().toStdString();
    // Stopped, it holds its name and reads nothing.
    ::kill(static_cast<pid_t>(running.Pid()), SIGSTOP);
    const int nExit = StartAgain(m_store.GetStorePath(), {});
    ::kill(static_cast<pid_t>(running.Pid()), SIGCONT);
    EXPECT_EQ(nExit, 1) << m_strLaterText;
    EXPECT_NE(m_strLaterText.find("velmora: another copy runs for this store but did not answer"), std::string::npos)
        << m_strLaterText;

    // Once it runs again, what the copy that gave up asked is dropped, and
    // the next start is answered.
    EXPECT_GE(running.WaitForLine(QStringLiteral("instance dropped CommandLine"), 10000), 0)
        << running.AllText().toStdString();
    EXPECT_EQ(StartAgain(m_store.GetStorePath(), {QStringLiteral("-m")}), 0) << m_strLaterText;
    EXPECT_GE(running.WaitForLine(QStringLiteral("instance second start: nothing to do"), 10000), 0)
        << running.AllText().toStdString();
    EXPECT_EQ(running.CountLines(QStringLiteral("instance second start: the form")), 0);
    running.Process().terminate();
    EXPECT_TRUE(running.WaitForExit(10000));
}

TEST_F(SecondStart, WithoutASessionBusEachCopyRunsAloneAndNoneStartsABus)
{
    // Where the session names no bus, libdbus would run dbus-launch to start
    // one on the X display (found in PATH when it is not in /usr/bin). A
    // dbus-launch of the test's own, first in PATH, tells whether anyone ran it.
    QTemporaryDir probe;
    const QString strMark = probe.filePath(QStringLiteral("autolaunched"));
    const QString strLaunch = probe.filePath(QStringLiteral("dbus-launch"));
    {
        QFile script(strLaunch);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nexit 1\n").arg(strMark).toUtf8());
    }
    ASSERT_TRUE(QFile::setPermissions(strLaunch, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QStringList env = Env(m_store.GetStorePath());
    env << QStringLiteral("DBUS_SESSION_BUS_ADDRESS")  // removed
        << QStringLiteral("DISPLAY=:velmora-test-no-display")
        << QStringLiteral("PATH=") + probe.path() + QLatin1Char(':') + qEnvironmentVariable("PATH");

    // The probe works: a plain libdbus client in that environment runs it.
    const QString strDbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    ASSERT_FALSE(strDbusSend.isEmpty());
    CTracedProgram client;
    ASSERT_TRUE(client.Start(strDbusSend, {QStringLiteral("--session"), QStringLiteral("--dest=org.freedesktop.DBus"),
                                           QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.Peer.Ping")},
                             env));
    ASSERT_TRUE(client.WaitForExit(START_TIMEOUT_MS));
    if (!QFile::exists(strMark))
        GTEST_SKIP() << "dbus-launch is installed in /usr/bin: libdbus runs it, not the probe";
    ASSERT_TRUE(QFile::remove(strMark));

    // Two copies on one store both run, each alone.
    CTracedProgram first;
    CTracedProgram second;
    for (CTracedProgram* pCopy : {&first, &second})
    {
        ASSERT_TRUE(pCopy->Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")}, env));
        EXPECT_GE(pCopy->WaitForLine(QStringLiteral("instance no session bus: "), START_TIMEOUT_MS), 0)
            << pCopy->AllText().toStdString();
        EXPECT_GE(pCopy->WaitForLine(QStringLiteral("store opened"), START_TIMEOUT_MS), 0) << pCopy->AllText().toStdString();
    }
    EXPECT_FALSE(QFile::exists(strMark)) << "dbus-launch ran";
    for (CTracedProgram* pCopy : {&first, &second})
    {
        EXPECT_EQ(pCopy->Process().state(), QProcess::Running) << pCopy->AllText().toStdString();
        pCopy->Process().terminate();
        EXPECT_TRUE(pCopy->WaitForExit(10000));
    }
    EXPECT_FALSE(QFile::exists(strMark)) << "dbus-launch ran";
}
