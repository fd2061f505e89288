// The real program as a status bar runs it: velmora --check [--json] against
// the scripted server, its exit status and what it prints where. No display.
#include "e2e/CDesktop.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CSessionBus.h"
#include "fixtures/CTempStore.h"
#include "fixtures/WaitFor.h"
#include "store/RegTypes.h"
#include "settings/CPasswordStore.h"
#include "settings/CPasswordVault.h"
#include "settings/CSettingsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace
{
struct CRun
{
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// Runs the program without a display while the scripted server plays; with
// strLang, in that language; strProgram in place of the built program.
CRun RunProgram(const QStringList& args, const QString& strLang = QString(),
                const QString& strProgram = QStringLiteral(VELMORA_PROGRAM), bool bTrace = false)
{
    QProcess process;
    QProcessEnvironment env = CSessionBus::ProgramEnvironment();
    if (!strLang.isEmpty())
    {
        // The variables that would take precedence over LANG go.
        for (const char* pszName : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(QString::fromLatin1(pszName));
        env.insert(QStringLiteral("LANG"), strLang);
    }
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (bTrace)
        env.insert(QStringLiteral("VELMORA_VERBOSE"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(strProgram, args);
    CRun run;
    if (!WaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
    {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.nExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.strOut = process.readAllStandardOutput().toStdString();
    run.strErr = process.readAllStandardError().toStdString();
    return run;
}

std::string Header(const std::string& strFrom, const std::string& strSubject)
{
    return "+OK\r\nFrom: " + strFrom + "\r\nTo: bob@example.com\r\nSubject: " + strSubject +
           "\r\nMessage-ID: <check@example.com>\r\n\r\n.\r\n";
}
}  // namespace

TEST(CheckProgram, ExitStatusSaysWhetherMailIsNew)
{
    CTempStore store;
    CScriptedPop3Server server;
    // The first check learns the mailbox, the second finds one new message.
    server.Login("ann", "secret").Expect("stat").Line("+OK 1 100").Listing({"a"});
    server.Expect("quit").Line("+OK bye").WaitClose().Accept();
    server.Login("ann", "secret").Expect("stat").Line("+OK 2 200").Listing({"a", "b"});
    server.Expect("top 2 0").Raw(Header("Ann <ann@example.com>", "Hello"));
    server.Expect("quit").Line("+OK bye").WaitClose();
    std::string strError;
    ASSERT_TRUE(server.Start(strError)) << strError;
    StoreCheckSettings(server.Server(), 1);

    const CRun first = RunProgram({QStringLiteral("--check")});
    EXPECT_EQ(first.nExit, 1) << first.strErr;
    EXPECT_EQ(first.strOut, "1 message, 0 new\n");
    EXPECT_EQ(first.strErr, "");

    const CRun second = RunProgram({QStringLiteral("--check"), QStringLiteral("--json")});
    EXPECT_EQ(second.nExit, 0) << second.strErr;
    EXPECT_EQ(second.strOut, "{\"messages\":2,\"new\":1,\"list\":[{\"from\":\"Ann <ann@example.com>\","
                             "\"subject\":\"Hello\"}],\"status\":\"ok\",\"error\":\"\"}\n");
    EXPECT_EQ(second.strErr, "");
    EXPECT_TRUE(server.WaitDone(5000)) << server.Verify();
}

TEST(CheckProgram, AFailedCheckIsStatusTwo)
{
    CTempStore store;
    CScriptedPop3Server server;
    server.Line("+OK ready").Expect("user ann").Line("-ERR no such user").WaitClose().Accept();
    server.Line("+OK ready").Expect("user ann").Line("-ERR no such user").WaitClose();
    std::string strError;
    ASSERT_TRUE(server.Start(strError)) << strError;
    StoreCheckSettings(server.Server(), 1);

    // As text: nothing on standard output, the reason on standard error.
    const CRun text = RunProgram({QStringLiteral("--check")});
    EXPECT_EQ(text.nExit, 2);
    EXPECT_EQ(text.strOut, "");
    EXPECT_EQ(text.strErr, "velmora: Error from the server: no such user\n");

    // As JSON: the object says it, standard error stays quiet.
    const CRun json = RunProgram({QStringLiteral("--json"), QStringLiteral("--check")});
    EXPECT_EQ(json.nExit, 2);
    EXPECT_EQ(json.strOut, "{\"messages\":0,\"new\":0,\"list\":[],\"status\":\"error\","
                           "\"error\":\"Error from the server: no such user\"}\n");
    EXPECT_EQ(json.strErr, "");
}

TEST(CheckProgram, ItsTextsAreInTheUsersLanguageTheJsonKeysAreNot)
{
    const QString ES = QStringLiteral("es_ES.UTF-8");
    const CRun help = RunProgram({QStringLiteral("--help")}, ES);
    EXPECT_EQ(help.nExit, 0);
    EXPECT_EQ(help.strOut.rfind("Uso: velmora [-m] [opciones de Qt]\n     velmora --check [--json]\n", 0), 0u)
        << help.strOut;
    // The option names as they are.
    EXPECT_NE(help.strOut.find("\n  --check    comprobar el buz\xC3\xB3n"), std::string::npos) << help.strOut;
    EXPECT_EQ(help.strErr, "");

    const CRun bad = RunProgram({QStringLiteral("--bogus")}, ES);
    EXPECT_EQ(bad.nExit, 2);
    EXPECT_EQ(bad.strOut, "");
    EXPECT_EQ(bad.strErr, "velmora: opci\xC3\xB3n desconocida '--bogus'\n"
                          "Pruebe 'velmora --help' para m\xC3\xA1s informaci\xC3\xB3n.\n");

    CTempStore store;
    CScriptedPop3Server server;
    server.Login("ann", "secret").Expect("stat").Line("+OK 2 200").Listing({"a", "b"});
    server.Expect("quit").Line("+OK bye").WaitClose().Accept();
    server.Line("+OK ready").Expect("user ann").Line("-ERR no such user").WaitClose();
    std::string strError;
    ASSERT_TRUE(server.Start(strError)) << strError;
    StoreCheckSettings(server.Server(), 1);

    // Each number with its own plural form.
    const CRun text = RunProgram({QStringLiteral("--check")}, ES);
    EXPECT_EQ(text.nExit, 1) << text.strErr;
    EXPECT_EQ(text.strOut, "2 mensajes, 0 nuevos\n");

    // The object's keys and its status are an interface: never translated;
    // the reason is a text for the user.
    const CRun json = RunProgram({QStringLiteral("--check"), QStringLiteral("--json")}, ES);
    EXPECT_EQ(json.nExit, 2);
    EXPECT_EQ(json.strOut, "{\"messages\":0,\"new\":0,\"list\":[],\"status\":\"error\","
                           "\"error\":\"Error del servidor: no such user\"}\n");
    EXPECT_EQ(json.strErr, "");
    EXPECT_TRUE(server.WaitDone(5000)) << server.Verify();
}

namespace
{
// A keyring that takes the running copy's write and answers when told.
class CHeldKeyring : public CPasswordVault
{
public:
    bool IsAvailable() override { return true; }
    bool Read(const std::string&, std::string&) override { return false; }
    bool Write(const std::string&, const std::string&) override { return false; }
    bool Remove(const std::string&) override { return true; }
    void WriteLater(const std::string&, const std::string&, WriteAnswer fnAnswer, WriteAnswer) override
    {
        m_fnAnswer = std::move(fnAnswer);
    }
    WriteAnswer m_fnAnswer;
};
}  // namespace

// The running copy hands the password to the keyring, whose prompt is open:
// a check meanwhile says that it waits, and uses the password where the
// running copy put it once the keyring answered.
TEST(CheckProgram, WaitsForThePasswordTheRunningCopyHandsToTheKeyring)
{
    CTempStore store;
    CScriptedPop3Server server;
    server.Login("ann", "secret").Expect("stat").Line("+OK 0 0").Expect("quit").WaitClose();
    std::string strError;
    ASSERT_TRUE(server.Start(strError)) << strError;

    CHeldKeyring keyring;
    CSettingsStore settings;
    CPasswordStore running(&keyring);
    CSettingsRecord record = settings.Load();
    running.Load(record.account);
    record.account.strServer = server.Server();
    record.account.strAccount = "ann";
    record.account.strPassword = "secret";
    record.account.bRememberPassword = true;
    record.account.nSecurity = 0;
    ASSERT_EQ(settings.Save(record, &running), ERROR_SUCCESS);
    ASSERT_EQ(running.Place(), CPasswordStore::EPlace::Waiting);

    QProcess check;
    // No bus: the keyring is the test's, held above.
    QProcessEnvironment env = CSessionBus::ProgramEnvironment();
    for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(pszName));
    check.setProcessEnvironment(env);
    check.start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("--check")});
    QByteArray err;
    EXPECT_TRUE(WaitFor(
        [&] {
            err += check.readAllStandardError();
            return err.contains("waiting for the desktop's keyring") || check.state() == QProcess::NotRunning;
        },
        30000))
        << err.toStdString();
    EXPECT_EQ(err.toStdString(), "velmora: waiting for the desktop's keyring\n");
    EXPECT_EQ(check.state(), QProcess::Running) << check.readAllStandardOutput().toStdString();

    // The keyring refuses: the running copy seals the password in the store.
    ASSERT_TRUE(keyring.m_fnAnswer);
    keyring.m_fnAnswer(CPasswordVault::EWrite::Refused);
    EXPECT_EQ(running.Place(), CPasswordStore::EPlace::SealedRefused);
    ASSERT_TRUE(WaitFor([&] { return check.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(check.exitCode(), 1);
    EXPECT_EQ(check.readAllStandardOutput().toStdString(), "0 messages, 0 new\n");
    EXPECT_EQ((err + check.readAllStandardError()).toStdString(), "velmora: waiting for the desktop's keyring\n");
    EXPECT_TRUE(server.WaitDone(5000)) << server.Verify();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
