// The real program's standard error: nothing at all without VELMORA_VERBOSE=1,
// even when Qt itself has something to say; with the trace on, Qt's notes come
// as "qt" lines among the program's own. Offscreen, no desktop needed.
#include "e2e/CDesktop.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace
{
// A style that does not exist: Qt warns about it while the application starts.
const QString BAD_STYLE = QStringLiteral("velmora-no-such-style");

struct CVerboseCase
{
    const char* pszName;
    const char* pszVerbose;  // the value of VELMORA_VERBOSE
    bool bTrace;             // the trace is on
};

class QuietStandardError : public ::testing::TestWithParam<CVerboseCase>
{
protected:
    CTempStore m_store;
    CScriptedPop3Server m_server;
    CTracedProgram m_program;
};

TEST_P(QuietStandardError, HoldsQtsNotesUnlessTheTraceIsOn)
{
    const CVerboseCase& c = GetParam();
    // The start-up check: once the server has seen it to its end, the program
    // has long passed the point where Qt warned.
    m_server.Login("ann", "secret").Expect("stat").Line("+OK 0 0").Expect("quit").Line("+OK bye").WaitClose();
    std::string strError;
    ASSERT_TRUE(m_server.Start(strError)) << strError;
    StoreCheckSettings(m_server.Server(), 0);

    ASSERT_TRUE(m_program.Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")},
                                {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("QT_STYLE_OVERRIDE=") + BAD_STYLE,
                                 QStringLiteral("VELMORA_VERBOSE=") + QString::fromLatin1(c.pszVerbose)}));
    EXPECT_TRUE(m_server.WaitDone(40000)) << m_server.Verify() << m_program.AllText().toStdString();
    m_program.Process().terminate();
    ASSERT_TRUE(m_program.WaitForExit(10000));

    const QString strText = m_program.AllText();
    if (!c.bTrace)
    {
        EXPECT_TRUE(m_program.Lines().isEmpty() && strText.trimmed().isEmpty()) << strText.toStdString();
        return;
    }
    // Qt's warning, on one line of its own, and the program's trace as usual.
    bool bWarned = false;
    for (const QString& strLine : m_program.Lines())
        bWarned = bWarned || (strLine.startsWith(QStringLiteral("qt ")) && strLine.contains(BAD_STYLE));
    EXPECT_TRUE(bWarned) << strText.toStdString();
    EXPECT_GT(m_program.CountLines(QStringLiteral("event ")), 0) << strText.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Program, QuietStandardError,
                         ::testing::Values(CVerboseCase{"Unset", "", false}, CVerboseCase{"Zero", "0", false},
                                           CVerboseCase{"One", "1", true}),
                         [](const auto& info) { return std::string(info.param.pszName); });
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
