// One copy per store, with the real program offscreen: a second start hands
// over its command line and leaves with status 0, the running copy shows its
// form for a plain start only, a copy for another store runs beside it, and
// the socket of a killed copy is taken over by the next start.
#include "e2e/CDesktop.h"
#include "fixtures/CTempStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace
{
class SecondStart : public ::testing::Test
{
protected:
    QStringList Env(const std::string& strStore) const
    {
        return {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("VELMORA_VERBOSE=1"),
                QStringLiteral("XDG_RUNTIME_DIR=") + m_runtime.path(),
                QStringLiteral("VELMORA_STORE=") + QString::fromStdString(strStore)};
    }

    // Starts a copy and waits until its socket listens.
    bool StartRunning(CTracedProgram& program, const std::string& strStore, const QStringList& args = {})
    {
        const int nBefore = SocketCount();
        return program.Start(QStringLiteral(VELMORA_PROGRAM), args, Env(strStore)) &&
               QTest::qWaitFor([&] { return SocketCount() > nBefore; }, 20000);
    }

    int SocketCount() const
    {
        return static_cast<int>(QDir(m_runtime.path()).entryList({QStringLiteral("velmora-*.socket")}, QDir::System).size());
    }

    // A later start of the program: its exit status, or -1 when it does not end.
    int StartAgain(const std::string& strStore, const QStringList& args)
    {
        CTracedProgram later;
        if (!later.Start(QStringLiteral(VELMORA_PROGRAM), args, Env(strStore)) || !later.WaitForExit(20000))
            return -1;
        m_strLaterText = later.AllText().toStdString();
        return later.ExitCode();
    }

    CTempStore m_store;
    QTemporaryDir m_runtime;
    std::string m_strLaterText;
};
}  // namespace

TEST_F(SecondStart, HandsOverTheCommandLineAndLeaves)
{
    CTracedProgram running;
    ASSERT_TRUE(StartRunning(running, m_store.GetStorePath())) << running.AllText().toStdString();

    // -m: the running copy leaves its window as it is.
    EXPECT_EQ(StartAgain(m_store.GetStorePath(), {QStringLiteral("-m")}), 0) << m_strLaterText;
    EXPECT_GE(running.WaitForLine(QStringLiteral("instance second start: nothing to do"), 10000), 0)
        << running.AllText().toStdString();
    // A plain start: the form.
    EXPECT_EQ(StartAgain(m_store.GetStorePath(), {}), 0) << m_strLaterText;
    EXPECT_GE(running.WaitForLine(QStringLiteral("instance second start: the form"), 10000), 0)
        << running.AllText().toStdString();
    // The later copies showed nothing of their own: no tray icon, no window.
    EXPECT_EQ(m_strLaterText.find("tray add"), std::string::npos) << m_strLaterText;

    // A copy for another store is another copy.
    CTempStore other;
    CTracedProgram beside;
    EXPECT_TRUE(StartRunning(beside, other.GetStorePath())) << beside.AllText().toStdString();
    EXPECT_EQ(running.CountLines(QStringLiteral("instance second start")), 2);
    beside.Process().terminate();
    EXPECT_TRUE(beside.WaitForExit(10000));

    running.Process().terminate();
    EXPECT_TRUE(running.WaitForExit(10000));
}

TEST_F(SecondStart, TakesOverTheSocketOfAKilledCopy)
{
    {
        CTracedProgram killed;
        ASSERT_TRUE(StartRunning(killed, m_store.GetStorePath())) << killed.AllText().toStdString();
        ::kill(static_cast<pid_t>(killed.Pid()), SIGKILL);
        ASSERT_TRUE(killed.WaitForExit(10000));
    }
    // Its socket file is still there; the next start runs all the same.
    ASSERT_EQ(SocketCount(), 1);
    CTracedProgram next;
    ASSERT_TRUE(next.Start(QStringLiteral(VELMORA_PROGRAM), {}, Env(m_store.GetStorePath())));
    // It opens the store once it holds the socket ...
    ASSERT_GE(next.WaitForLine(QStringLiteral("store opened"), 20000), 0) << next.AllText().toStdString();
    // ... and answers the one after it.
    EXPECT_EQ(StartAgain(m_store.GetStorePath(), {QStringLiteral("-m")}), 0) << m_strLaterText;
    EXPECT_GE(next.WaitForLine(QStringLiteral("instance second start: nothing to do"), 10000), 0)
        << next.AllText().toStdString();
    next.Process().terminate();
    EXPECT_TRUE(next.WaitForExit(10000));
}
