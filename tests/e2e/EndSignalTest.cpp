// The real program ended by the system: SIGTERM, SIGINT and SIGHUP end it as
// "Exit" does, with exit status 0, from its event loop. Offscreen, no desktop.
#include "e2e/CDesktop.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/StoredRecord.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>

namespace
{
struct CSignalCase
{
    const char* pszName;
    int nSignal;
};

class EndSignal : public ::testing::TestWithParam<CSignalCase>
{
protected:
    CTempStore m_store;
    CScriptedPop3Server m_server;
    CTracedProgram m_program;
};

TEST_P(EndSignal, EndsTheProgramAsExitDoes)
{
    const CSignalCase& c = GetParam();
    m_server.Login("ann", "secret").Expect("stat").Line("+OK 0 0").Expect("quit").Line("+OK bye").WaitClose();
    std::string strError;
    ASSERT_TRUE(m_server.Start(strError)) << strError;
    StoreCheckSettings(m_server.Server(), 0);

    ASSERT_TRUE(m_program.Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")},
                                {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("VELMORA_VERBOSE=1")}));
    // Once the start-up check has ended, the program waits in its event loop.
    ASSERT_TRUE(m_server.WaitDone(40000)) << m_server.Verify() << m_program.AllText().toStdString();
    ASSERT_GE(m_program.WaitForLine(QStringLiteral("event 1"), 10000), 0) << m_program.AllText().toStdString();

    ::kill(static_cast<pid_t>(m_program.Pid()), c.nSignal);
    ASSERT_TRUE(m_program.WaitForExit(10000)) << m_program.AllText().toStdString();
    EXPECT_EQ(m_program.Process().exitStatus(), QProcess::NormalExit) << m_program.AllText().toStdString();
    EXPECT_EQ(m_program.ExitCode(), 0);
    // Told in the event loop, then the way out of "Exit": the form stored.
    const QString strSignal = QStringLiteral("signals signal ") + QString::number(c.nSignal);
    EXPECT_GE(m_program.WaitForLine(strSignal, 0), 0) << m_program.AllText().toStdString();
    EXPECT_GE(m_program.WaitForLine(QStringLiteral("exit end of session"), 0), 0);

    const CSettingsRecord settings = StoredRecord();
    EXPECT_EQ(CSettingsStore::StoreError(), "");
    EXPECT_EQ(settings.account.strServer, m_server.Server());
    EXPECT_EQ(settings.account.strAccount, "ann");
}

INSTANTIATE_TEST_SUITE_P(Program, EndSignal,
                         ::testing::Values(CSignalCase{"Term", SIGTERM}, CSignalCase{"Int", SIGINT},
                                           CSignalCase{"Hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.pszName); });
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
