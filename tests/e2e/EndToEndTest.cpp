// The real program as a user meets it: started hidden with stored settings, its
// icon in the panel's tray, the menu, a check that finds one new message, the
// notifier above the panel with its sound, the mail program from a click, and
// "Exit" storing the form. The checks go over TLS from the first byte, through
// a relay with a certificate of a test authority in front of the scripted server.
#include "e2e/CDesktop.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"
#include "fixtures/CTestCertificates.h"
#include "fixtures/CTlsRelay.h"
#include "fixtures/StoredRecord.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <cstdint>
#include <cstdlib>

namespace
{
// Generous: the sanitizer build starts and draws a good deal slower.
constexpr int STEP_TIMEOUT_MS = 40000;
constexpr int PANEL_HEIGHT = 32;
// The stored "Seguridad" of TLS from the first byte.
constexpr int SECURITY_TLS = 2;
// Mono signed 16-bit samples per second recorded from the sink.
constexpr int RECORDING_RATE = 22050;

const QString PROGRAM_CLASS = QStringLiteral("velmora");

// The program's windows now on screen, by kind.
std::vector<CDesktop::CWindow> ProgramWindows()
{
    return CDesktop::VisibleWindows(PROGRAM_CLASS);
}

std::optional<CDesktop::CWindow> FindWindow(const std::function<bool(const CDesktop::CWindow&)>& fnWhich,
                                            int nTimeoutMs)
{
    std::optional<CDesktop::CWindow> found;
    (void)QTest::qWaitFor(
        [&] {
            for (const auto& window : ProgramWindows())
            {
                if (fnWhich(window))
                {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        nTimeoutMs);
    return found;
}

// The tray menu: with the window hidden and no balloon in the tray's mode,
// the one window of ours that is neither the tray icon nor the notifier (a
// popup menu of no parent carries no window type of its own).
bool IsMenu(const CDesktop::CWindow& window)
{
    return window.rc.width() != 220 && window.rc.height() > 3 * PANEL_HEIGHT;
}

// The notifier fully out: its skin is 220 x 93.
bool IsNotifier(const CDesktop::CWindow& window)
{
    return window.rc.width() == 220 && window.rc.height() == 93;
}

// The notifier out or sliding.
bool IsNotifierOnScreen(const CDesktop::CWindow& window)
{
    return window.rc.width() == 220;
}

// The header of the one new message; long enough that both labels lie more
// than 80 characters before its end.
std::string NewMessageHeader()
{
    return "+OK 412 octets\r\n"
           "Return-Path: <ann@example.com>\r\n"
           "From: Ann Example <ann@example.com>\r\n"
           "To: bob@example.com\r\n"
           "Subject: Lunch on Friday\r\n"
           "Date: Mon, 21 Dec 2026 10:00:00 +0000\r\n"
           "Message-ID: <e2e-1@example.com>\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "\r\n"
           ".\r\n";
}

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_desktop.Start(QStringLiteral(VELMORA_HARNESS))) << m_desktop.Error().toStdString();
        ASSERT_TRUE(m_store.IsValid());
        m_screen = CDesktop::ScreenGeometry();
        ASSERT_FALSE(m_screen.isEmpty());
    }

    void TearDown() override
    {
        if (HasFailure())
        {
            CDesktop::Screenshot(Artefact(QStringLiteral("failure.png")));
            std::cerr << "program trace:\n" << m_program.AllText().toStdString() << '\n';
        }
    }

    // Clicks the tray icon and waits for the menu.
    std::optional<CDesktop::CWindow> OpenTrayMenu(const CDesktop::CWindow& icon)
    {
        EXPECT_TRUE(CDesktop::Click(icon.rc.center()));
        return FindWindow(IsMenu, STEP_TIMEOUT_MS);
    }

    // A mail program: a script that notes in strMarker that it ran.
    void WriteMailProgram(const QString& strMailer, const QString& strMarker)
    {
        QFile mailer(strMailer);
        ASSERT_TRUE(mailer.open(QIODevice::WriteOnly));
        mailer.write(("#!/bin/sh\necho ran >> '" + strMarker + "'\n").toLocal8Bit());
        mailer.close();
        mailer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The start-up check (one message, the register is new: nothing is new),
    // then the check from the menu (a second message, new).
    void ScriptTheTwoChecks()
    {
        m_server.Login("ann", "secret").Expect("stat").Line("+OK 1 120").Listing({"msg-a"});
        m_server.Expect("quit").Line("+OK bye").WaitClose().Accept();
        m_server.Login("ann", "secret").Expect("stat").Line("+OK 2 240");
        m_server.Listing({"msg-a", "msg-b"});
        m_server.Expect("top 2 0").Raw(NewMessageHeader()).Expect("quit").Line("+OK bye").WaitClose();
        std::string strError;
        ASSERT_TRUE(m_server.Start(strError)) << strError;
    }

    // Starts recording the desktop's sound sink into strRecording and waits
    // until the sound server has the recording stream. A short latency: with
    // parec's default (fragments of seconds) the first part of a sound that
    // starts on an idle sink is not recorded.
    void StartRecording(QProcess& recorder, const QString& strRecording)
    {
        recorder.setStandardOutputFile(strRecording);
        recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), m_desktop.SinkMonitor(),
                                                 QStringLiteral("--latency-msec=20"),
                                                 QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                                 QStringLiteral("--channels=1"),
                                                 QStringLiteral("--rate=%1").arg(RECORDING_RATE)});
        ASSERT_TRUE(recorder.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return !CDesktop::Run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                                                QStringLiteral("source-outputs")})
                            .trimmed()
                            .isEmpty();
            },
            STEP_TIMEOUT_MS));
    }

    // The chime reached the sink at the level of the desktop's event sounds
    // (its loudest sample about 12 dB below full scale); the recording ends.
    void ExpectSoundInRecording(QProcess& recorder, const QString& strRecording)
    {
        QFile recording(strRecording);
        ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
        QByteArray samples;
        qsizetype nAudible = -1;
        // Its first second, from the first audible sample: both notes.
        const bool bHeard = QTest::qWaitFor(
            [&] {
                samples += recording.readAll();
                if (nAudible < 0 && CDesktop::Loudness(samples) > 1000)
                    nAudible = samples.size();
                return nAudible >= 0 && samples.size() >= nAudible + 2 * RECORDING_RATE;
            },
            STEP_TIMEOUT_MS);
        recorder.terminate();
        recorder.waitForFinished(5000);
        ASSERT_TRUE(bHeard) << "nothing audible reached the sink: " << samples.size() << " bytes, loudest "
                            << CDesktop::Loudness(samples);
        const double dPeakDbfs = 20.0 * std::log10(CDesktop::Loudness(samples) / 32768.0);
        EXPECT_NEAR(dPeakDbfs, -12.0, 1.5);
    }

    // "Exit" from the tray menu: the program ends cleanly and removes its icon.
    void ExitFromTheMenu(const CDesktop::CWindow& icon)
    {
        const auto menu = OpenTrayMenu(icon);
        ASSERT_TRUE(menu.has_value());
        CDesktop::Screenshot(Artefact(QStringLiteral("05-tray-menu-again.png")));
        // "Exit" is the last item.
        ASSERT_TRUE(CDesktop::Click(QPoint(menu->rc.center().x(), menu->rc.bottom() - 10)));
        ASSERT_TRUE(m_program.WaitForExit(STEP_TIMEOUT_MS)) << "the program did not end";
        EXPECT_EQ(m_program.ExitCode(), 0);
        EXPECT_GE(m_program.WaitForLine(QStringLiteral("tray delete"), 1000), 0);
        CDesktop::Screenshot(Artefact(QStringLiteral("06-after-exit.png")));
    }

    CDesktop m_desktop;
    CTempStore m_store;
    CScriptedPop3Server m_server;
    CTracedProgram m_program;
    QRect m_screen;
};

TEST_F(EndToEnd, TrayMenuCheckNotifierSoundMailProgramAndExit)
{
    const QString strMarker = QString::fromStdString(m_store.GetFolder()) + "/mail-program-ran";
    const QString strMailer = QString::fromStdString(m_store.GetFolder()) + "/mail-program";
    ASSERT_NO_FATAL_FAILURE(WriteMailProgram(strMailer, strMarker));
    ASSERT_NO_FATAL_FAILURE(ScriptTheTwoChecks());
    std::string strError;
    CTestCertificates certificates;
    ASSERT_TRUE(certificates.Make(strError)) << strError;
    CTlsRelay relay;
    ASSERT_TRUE(relay.Start(certificates.CertFile(CTestCertificates::CERT_GOOD),
                            certificates.KeyFile(CTestCertificates::CERT_GOOD), m_server.Port(), strError))
        << strError;
    const std::string strServer = "localhost:" + std::to_string(relay.Port());

    StoreCheckSettings(strServer, 1, strMailer.toStdString(), SECURITY_TLS, certificates.CaFile());

    ASSERT_TRUE(m_program.Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")},
                                {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("VELMORA_VERBOSE=1"),
                                 AsanOptionsForX(VELMORA_ASAN_SUPPRESSIONS)}));

    // Hidden into the tray half a second after start, and the start-up check.
    ASSERT_GE(m_program.WaitForLine(QStringLiteral("tray add 133"), STEP_TIMEOUT_MS), 0);
    const int nStartupNote = m_program.WaitForLine(QStringLiteral("notify 600 6000 200 You have 1 message."),
                                                   STEP_TIMEOUT_MS);
    ASSERT_GE(nStartupNote, 0);
    EXPECT_GE(m_program.WaitForLine(QStringLiteral("tls ok TLSv1."), 1000), 0) << "the check was not over TLS";

    const auto icon = FindWindow(
        [&](const CDesktop::CWindow& window) {
            return window.rc.top() >= m_screen.bottom() - PANEL_HEIGHT && window.rc.width() <= PANEL_HEIGHT;
        },
        STEP_TIMEOUT_MS);
    ASSERT_TRUE(icon.has_value()) << "no tray icon in the panel";

    // The start-up check's report slides out, stays and goes before the menu
    // is used; nothing was new, so no sound went with it.
    ASSERT_TRUE(FindWindow(IsNotifier, STEP_TIMEOUT_MS).has_value()) << "the start-up report did not show";
    CDesktop::Screenshot(Artefact(QStringLiteral("01-startup-report.png")));
    ASSERT_TRUE(QTest::qWaitFor([] { return !FindWindow(IsNotifierOnScreen, 0).has_value(); }, STEP_TIMEOUT_MS));
    CDesktop::Screenshot(Artefact(QStringLiteral("02-tray-icon.png")));
    EXPECT_EQ(m_program.CountLines(QStringLiteral("sound ")), 0) << "a sound went with nothing new";

    auto menu = OpenTrayMenu(*icon);
    ASSERT_TRUE(menu.has_value()) << "the tray menu did not open";
    CDesktop::Screenshot(Artefact(QStringLiteral("03-tray-menu.png")));

    // Listen to the sink while checking.
    QProcess recorder;
    const QString strRecording = m_desktop.WorkFolder() + "/recording.raw";
    ASSERT_NO_FATAL_FAILURE(StartRecording(recorder, strRecording));

    // "Check email now!" is the menu's first item.
    ASSERT_TRUE(CDesktop::Click(QPoint(menu->rc.center().x(), menu->rc.top() + 12)));
    const int nNote = m_program.WaitForLine(QStringLiteral("notify 600 6000 200 You got a new message from"),
                                            STEP_TIMEOUT_MS, nStartupNote + 1);
    ASSERT_GE(nNote, 0);
    EXPECT_EQ(m_program.Lines()[nNote].toStdString(),
              "notify 600 6000 200 You got a new message from Ann Example <ann@example.com>\\nLunch on Friday");
    EXPECT_GE(m_program.WaitForLine(QStringLiteral("sound builtin"), 1000, nStartupNote + 1), 0);
    EXPECT_TRUE(m_server.WaitDone(STEP_TIMEOUT_MS)) << m_server.Verify();

    // The notifier has slid out above the panel, at its right end.
    const auto shown = FindWindow(IsNotifier, STEP_TIMEOUT_MS);
    ASSERT_TRUE(shown.has_value()) << "the notifier did not show";
    CDesktop::Screenshot(Artefact(QStringLiteral("04-notifier.png")));
    EXPECT_LE(shown->rc.bottom(), m_screen.bottom() - PANEL_HEIGHT);
    EXPECT_GE(shown->rc.right(), m_screen.right() - 40);

    // The sound reached the sink.
    ASSERT_NO_FATAL_FAILURE(ExpectSoundInRecording(recorder, strRecording));

    // A click on the notifier starts the mail program.
    ASSERT_TRUE(CDesktop::Click(shown->rc.center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(strMarker); }, STEP_TIMEOUT_MS))
        << "the mail program did not run";
    EXPECT_GE(m_program.WaitForLine(QStringLiteral("open ") + strMailer, STEP_TIMEOUT_MS), 0);

    // Meanwhile another writer (an import) changes the stored account:
    // "Exit" stores the form, but writes back nothing the form did not
    // change, so the import stays.
    {
        CSettingsStore other;
        CSettingsRecord record = other.Load();
        record.account.strAccount = "changed-elsewhere";
        other.Save(record);
    }
    CTempStore::CloseConnection();

    ASSERT_NO_FATAL_FAILURE(ExitFromTheMenu(*icon));

    CTempStore::CloseConnection();
    const CSettingsRecord stored = StoredRecord();
    EXPECT_EQ(stored.account.strAccount, "changed-elsewhere");
    EXPECT_EQ(stored.account.strServer, strServer);
    EXPECT_EQ(stored.account.nSecurity, SECURITY_TLS);
    EXPECT_EQ(stored.account.strPassword, "secret");
    EXPECT_EQ(stored.strMailProgram, strMailer.toStdString());
}
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
