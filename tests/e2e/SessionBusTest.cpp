// The session bus of the real program on the test desktop is the test's
// choice, whatever the machine offers: a user bus listening at
// $XDG_RUNTIME_DIR/bus, or (with dbus-x11 installed) a bus that libdbus would
// autolaunch for the X display. With none chosen the program is on no bus;
// with a bus of the test's own, on that one alone.
#include "e2e/CDesktop.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CSessionBus.h"
#include "fixtures/CTempStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

namespace
{
// Generous: the sanitizer build starts and draws a good deal slower.
constexpr int STEP_TIMEOUT_MS = 40000;

struct CBusCase
{
    const char* pszName;
    bool bOwnBus;      // the test starts a bus of its own for the program
    bool bMachineBus;  // a bus listens at $XDG_RUNTIME_DIR/bus, as a user bus does
};

class SessionBus : public ::testing::TestWithParam<CBusCase>
{
};

TEST_P(SessionBus, TheProgramMeetsTheTestsChoice)
{
    const CBusCase& c = GetParam();
    CDesktop desktop;
    ASSERT_TRUE(desktop.Start(QStringLiteral(VELMORA_HARNESS))) << desktop.Error().toStdString();
    CSessionBus machine;
    if (c.bMachineBus)
    {
        ASSERT_TRUE(machine.StartUnchosen(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")))
            << machine.Error().toStdString();
    }
    CSessionBus own;
    if (c.bOwnBus)
    {
        ASSERT_TRUE(own.Start()) << own.Error().toStdString();
    }

    CTempStore store;
    ASSERT_TRUE(store.IsValid());
    CScriptedPop3Server server;
    server.Login("ann", "secret").Expect("stat").Line("+OK 0 0").Expect("quit").WaitClose();
    std::string strError;
    ASSERT_TRUE(server.Start(strError)) << strError;
    StoreCheckSettings(server.Server(), 0);

    CTracedProgram program;
    ASSERT_TRUE(program.Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")},
                              {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("VELMORA_VERBOSE=1"),
                               AsanOptionsForX(VELMORA_ASAN_SUPPRESSIONS)}));
    ASSERT_GE(program.WaitForLine(QStringLiteral("tray add 133"), STEP_TIMEOUT_MS), 0) << program.AllText().toStdString();
    // The check stores the form first, and with it asks the bus whether a
    // keyring is there: by the check's end the program has met its bus.
    ASSERT_TRUE(server.WaitDone(STEP_TIMEOUT_MS)) << server.Verify() << program.AllText().toStdString();

    if (c.bOwnBus)
    {
        EXPECT_TRUE(own.HasClient(program.Pid())) << "the program is not on the test's bus";
    }
    if (c.bMachineBus)
    {
        EXPECT_FALSE(machine.HasClient(program.Pid())) << "the program took the bus at $XDG_RUNTIME_DIR/bus";
    }
    // dbus-launch keeps the address of a bus it autolaunched for a display
    // in $HOME/.dbus/session-bus/ (the desktop's home).
    const QStringList autolaunched =
        QDir(qEnvironmentVariable("HOME") + QStringLiteral("/.dbus/session-bus")).entryList(QDir::Files);
    EXPECT_TRUE(autolaunched.isEmpty()) << "a bus was autolaunched for the display: "
                                        << autolaunched.join(' ').toStdString();
    EXPECT_EQ(program.CountLines(QStringLiteral("keyring")), 0) << program.AllText().toStdString();

    program.Process().terminate();
    ASSERT_TRUE(program.WaitForExit(STEP_TIMEOUT_MS));
    EXPECT_EQ(program.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Program, SessionBus,
                         ::testing::Values(CBusCase{"NoneBesideAUserBus", false, true},
                                           CBusCase{"OwnBesideAUserBus", true, true},
                                           CBusCase{"NoneWhereAutolaunchWouldApply", false, false}),
                         [](const auto& info) { return std::string(info.param.pszName); });
}  // namespace
