// The scripted server as a program of its own, as end-to-end tests run it: a
// script file in, the port out, a session served, the log and the exit status.
#include "fixtures/CScriptedPop3Server.h"
#include "pop3/CPop3Session.h"
#include "pop3/CSessionRecorder.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison in the test, not as an error here.
std::string ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct CRun
{
    // Stays -1 when the program does not start, prints no port or does not finish in time; -2
    // stands for a crash. Neither can be mistaken for the 0 and 1 the tests expect.
    int nExitCode = -1;
    std::string strLog;
    std::string strErrors;
};

// Runs the program on strScript and one check (no register) against it.
CRun RunProgram(const std::string& strScript, std::vector<E>& vecEvents)
{
    QTemporaryDir folder;
    const std::string strFolder = folder.path().toStdString();
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before the program starts.
    std::ofstream(strFolder + "/script.txt", std::ios::binary) << strScript;

    QProcess server;
    server.start(SCRIPTED_POP3_SERVER,
                 {QString::fromStdString(strFolder + "/script.txt"), "--log",
                  QString::fromStdString(strFolder + "/log.txt"), "--timeout-ms", "10000"});
    CRun run;
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000))
        return run;
    // The first line of standard output is the port; trimmed() takes off its line end. Text that
    // is no number would give port 0.
    const unsigned nPort = server.readLine().trimmed().toUInt();

    CPop3Session session;
    CSessionRecorder recorder(session);
    recorder.Start(Request("127.0.0.1:" + std::to_string(nPort)), nullptr);
    recorder.WaitForOutcome();
    vecEvents = recorder.Events();

    // waitForFinished() says false for a process whose end the event loop of
    // the wait above has already seen.
    if (server.state() == QProcess::NotRunning || server.waitForFinished(15000))
        run.nExitCode = server.exitStatus() == QProcess::NormalExit ? server.exitCode() : -2;
    // Read only after the wait for the program's end, and before folder goes out of scope and
    // deletes the log with it.
    run.strLog = ReadFile(strFolder + "/log.txt");
    run.strErrors = server.readAllStandardError().toStdString();
    return run;
}
}  // namespace

TEST(ScriptedServerProgram, PlaysAScriptFileAndReportsWhatArrived)
{
    // The doubled backslashes put a literal \r\n into the R step, which spells out its own line
    // end; the S and P2 steps are written without one.
    const std::string strScript =
        "# empty mailbox\n"
        "S: +OK ready\n"
        "C: user bob\n"
        "P2: +OK\n"
        "C: pass secret\n"
        "R: +OK welcome\\r\\n\n"
        "C: stat\n"
        "S: +OK 0 0\n"
        "C: quit\n"
        "S: +OK bye\n"
        "WAITCLOSE\n";
    std::vector<E> vecEvents;
    const CRun run = RunProgram(strScript, vecEvents);
    EXPECT_EQ(run.nExitCode, 0) << run.strErrors;
    EXPECT_EQ(run.strLog, "--- connection 0\nuser bob\r\npass secret\r\nstat\r\nquit\r\n");
    EXPECT_EQ(vecEvents, LoggedIn({E::Stat, E::StatDone, E::Close}));
}

TEST(ScriptedServerProgram, ExitsWithFailureWhenACommandDiffers)
{
    std::vector<E> vecEvents;
    // The session logs in as bob, so the script's alice differs at the first command.
    const CRun run = RunProgram("S: +OK ready\nC: user alice\nS: +OK\n", vecEvents);
    EXPECT_EQ(run.nExitCode, 1);
    EXPECT_NE(run.strErrors.find("expected \"user alice\\r\\n\", received \"user bob\\r\\n\""),
              std::string::npos)
        << run.strErrors;
}

TEST(ScriptedServerScript, RefusesALineThatIsNoStep)
{
    const struct
    {
        const char* pszScript;
        const char* pszError;
    } cases[] = {
        {"S: +OK\nX: what\n", "script line 2: unknown step: X: what"},
        {"PAUSE soon\n", "script line 1: bad pause: PAUSE soon"},
        {"R: \\q\n", "script line 1: bad escape: R: \\q"},
        {"R: \\x4\n", "script line 1: bad escape: R: \\x4"},
        {"P0: +OK\n", "script line 1: bad piece size: P0: +OK"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszScript);
        CScriptedPop3Server server;
        std::string strError;
        EXPECT_FALSE(server.Load(test.pszScript, strError));
        EXPECT_EQ(strError, test.pszError);
        EXPECT_TRUE(server.UsedUp());  // nothing appended
    }
}
