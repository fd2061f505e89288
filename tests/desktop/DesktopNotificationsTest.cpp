// Notices through the desktop's notification service, against the recording
// service (a program of its own, or its object in this process where a reply
// must be in at once) on a session bus of the test's own: the fields of each
// Notify call, a newer notice replacing the one shown, the "default" action
// doing what a click on the skinned window does, and where the main window
// sends a notice.
#include "CNotifyService.h"
#include "CRecordingNotifications.h"
#include "fixtures/CSessionBus.h"

#include "../app-cycle/CCycleFixture.h"
#include "fixtures/CDBusSignalCounter.h"
#include "fixtures/StoredRecord.h"
#include "desktop/CDesktopNotifications.h"
#include "platform/CResource.h"
#include "res/resource.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

extern CSessionBus* g_pSessionBus;

namespace
{
class DesktopNotifications : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_service.Start()) << m_service.Error().toStdString(); }
    bool WaitForNotices(std::size_t nCount)
    {
        return QTest::qWaitFor([&] { return m_service.Notices().size() >= nCount; }, 5000);
    }
    CNotifyService m_service{g_pSessionBus->Address()};
};

CDesktopNotice Notice(const QString& strBody)
{
    CDesktopNotice notice;
    notice.strAppName = QStringLiteral("Velmora");
    notice.strBody = strBody;
    notice.nExpireMs = 3000;
    return notice;
}
// A notification service that has the bus name and fails every Notify call,
// as one that the bus started and that crashed does.
class CFailingNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit CFailingNotifications(QDBusConnection bus) : m_bus(std::move(bus)) {}
    ~CFailingNotifications() override
    {
        m_bus.unregisterService(QString::fromLatin1(CDesktopNotifications::SERVICE));
        m_bus.unregisterObject(QString::fromLatin1(CDesktopNotifications::PATH));
    }
    bool Claim()
    {
        m_bus.unregisterObject(QString::fromLatin1(CDesktopNotifications::PATH));
        return m_bus.registerObject(QString::fromLatin1(CDesktopNotifications::PATH), this,
                                    QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(QString::fromLatin1(CDesktopNotifications::SERVICE));
    }
    int Calls() const { return m_nCalls; }

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList&,
                const QVariantMap&, int)
    {
        ++m_nCalls;
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildSignaled"),
                       QStringLiteral("Process org.freedesktop.Notifications received signal 5"));
        return 0;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }

private:
    QDBusConnection m_bus;
    int m_nCalls = 0;
};
}  // namespace

TEST_F(DesktopNotifications, TheServiceIsSeenOnlyWhileItHasItsName)
{
    EXPECT_TRUE(CDesktopNotifications::IsServiceAvailable());
    m_service.Unregister();
    EXPECT_TRUE(QTest::qWaitFor([] { return !CDesktopNotifications::IsServiceAvailable(); }, 5000));
    // A service that comes back is seen again.
    ASSERT_TRUE(m_service.Register());
    EXPECT_TRUE(QTest::qWaitFor([] { return CDesktopNotifications::IsServiceAvailable(); }, 5000));
}

TEST_F(DesktopNotifications, ANewerNoticeReplacesTheOneShown)
{
    CDesktopNotifications notices;
    notices.Show(Notice(QStringLiteral("first")));
    // Sent before the first one's id is known: it waits for it.
    notices.Show(Notice(QStringLiteral("second")));
    ASSERT_TRUE(WaitForNotices(2));
    EXPECT_EQ(m_service.Notices()[0].nReplacesId, 0u);
    EXPECT_EQ(m_service.Notices()[1].nReplacesId, m_service.Notices()[0].nId);
    EXPECT_EQ(m_service.Notices()[1].strBody, QStringLiteral("second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.CurrentId() == m_service.Notices()[1].nId; }, 5000));

    // Once the service closed it, the next notice is a new one.
    m_service.EmitClosed(notices.CurrentId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.CurrentId() == 0; }, 5000));
    notices.Show(Notice(QStringLiteral("third")));
    ASSERT_TRUE(WaitForNotices(3));
    EXPECT_EQ(m_service.Notices()[2].nReplacesId, 0u);
}

// A reply already in when the program takes its call up (a busy machine; here
// a service in this process, which Qt answers on the spot), followed on the
// bus by the close of the notice it replaced: the close comes last and counts.
TEST(DesktopNotificationsAnsweredAtOnce, ACloseAfterTheReplyIsNotUndoneByIt)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    CRecordingNotifications service(bus);
    // The name may still be the last test's service's for a moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Claim(); }, 5000));
    CDesktopNotifications notices;
    notices.Show(Notice(QStringLiteral("first")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.CurrentId() != 0; }, 5000));
    const uint nShown = notices.CurrentId();
    notices.Show(Notice(QStringLiteral("second")));
    ASSERT_EQ(service.Calls().size(), 2);
    service.EmitClosed(nShown, 2);
    // A round trip on the same connection comes back after the close: once
    // it is back, the close waits for this thread behind the reply.
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.CurrentId() == 0; }, 5000));
    notices.Show(Notice(QStringLiteral("third")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Calls().size() == 3; }, 5000));
    const qint64 nReplaces = service.Calls()[2].toObject().value(QStringLiteral("replaces_id")).toInteger();
    EXPECT_EQ(nReplaces, 0) << "the third notice replaces the closed one";
}

TEST_F(DesktopNotifications, OnlyActionsOnItsOwnNoticeCount)
{
    CDesktopNotifications notices;
    QStringList keys;
    notices.SetActionHandler([&](const QString& strKey) { keys << strKey; });
    notices.Show(Notice(QStringLiteral("mail")));
    ASSERT_TRUE(WaitForNotices(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.CurrentId() != 0; }, 5000));
    CDBusSignalCounter arrived(QDBusConnection::sessionBus().name(), QStringLiteral("/org/freedesktop/Notifications"),
                               QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    ASSERT_TRUE(arrived.IsListening());
    m_service.EmitActionInvoked(notices.CurrentId() + 100, QStringLiteral("default"));
    m_service.EmitActionInvoked(notices.CurrentId(), QStringLiteral("default"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keys.isEmpty(); }, 5000));
    ASSERT_TRUE(arrived.WaitForCount(2));
    EXPECT_EQ(keys, QStringList{QStringLiteral("default")});
}

// A notice's sound: the "sound-file" hint for a service that plays sounds,
// handed back to be played by the program for one that does not, or that
// has gone since it said it does.
TEST(DesktopNotificationsSound, GoesToTheServiceThatPlaysSoundsElseComesBack)
{
    const QString strSound = QStringLiteral("/run/user/1000/velmora/IDR_NEWEMAIL.wav");
    for (const bool bPlays : {true, false})
    {
        SCOPED_TRACE(bPlays);
        CNotifyService service(g_pSessionBus->Address());
        ASSERT_TRUE(service.Start(bPlays)) << service.Error().toStdString();
        CDesktopNotifications notices;
        QStringList handedBack;
        notices.SetSoundHandler([&](const QString& strFile) { handedBack << strFile; });
        CDesktopNotice notice = Notice(QStringLiteral("mail"));
        notice.strSoundFile = strSound;
        notices.Show(notice);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.Notices().empty(); }, 5000));
        // A notice without a sound has none either way.
        notices.Show(Notice(QStringLiteral("report")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.Notices().size() >= 2; }, 5000));
        const auto recorded = service.Notices();
        EXPECT_EQ(recorded[0].hints.value(QStringLiteral("sound-file")).toString(), bPlays ? strSound : QString());
        EXPECT_FALSE(recorded[1].hints.contains(QStringLiteral("sound-file")));
        EXPECT_EQ(handedBack, bPlays ? QStringList() : QStringList{strSound});

        if (bPlays)
        {
            // The service goes and another takes the bus name's place: it is
            // asked again, and this one does not answer at all.
            service.Unregister();
            ASSERT_TRUE(QTest::qWaitFor([] { return !CDesktopNotifications::IsServiceAvailable(); }, 5000));
            notices.Show(notice);
            EXPECT_TRUE(QTest::qWaitFor([&] { return handedBack == QStringList{strSound}; }, 5000))
                << handedBack.join(u',').toStdString();
        }
    }
}

TEST(DesktopNotificationsSound, ANewerNoticeWhileOneWaitsKeepsItsSound)
{
    CNotifyService service(g_pSessionBus->Address());
    ASSERT_TRUE(service.Start(true)) << service.Error().toStdString();
    CDesktopNotifications notices;
    QStringList handedBack;
    notices.SetSoundHandler([&](const QString& strFile) { handedBack << strFile; });
    CDesktopNotice notice = Notice(QStringLiteral("new mail"));
    notice.strSoundFile = QStringLiteral("/tmp/chime.wav");
    // The first waits for the service's capabilities; the second takes its
    // place, and its sound with it.
    notices.Show(notice);
    notices.Show(Notice(QStringLiteral("newer")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.Notices().empty(); }, 5000));
    // One more behind it, so that the first one's place in the order shows.
    notices.Show(Notice(QStringLiteral("third")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Notices().size() >= 2; }, 5000));
    const auto recorded = service.Notices();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].strBody, QStringLiteral("newer"));
    EXPECT_EQ(recorded[0].hints.value(QStringLiteral("sound-file")).toString(), QStringLiteral("/tmp/chime.wav"));
    EXPECT_EQ(recorded[1].strBody, QStringLiteral("third"));
    EXPECT_FALSE(recorded[1].hints.contains(QStringLiteral("sound-file")));
    EXPECT_TRUE(handedBack.isEmpty());
}

TEST(DesktopNotificationsBody, MarkupIsEscaped)
{
    EXPECT_EQ(CDesktopNotifications::EscapeBody(QStringLiteral("Ann <ann@example.com> & \"Bob\"\nHi")),
              QStringLiteral("Ann &lt;ann@example.com&gt; &amp; &quot;Bob&quot;\nHi"));
}

TEST(DesktopNotificationsChoice, TheServiceWhereTheWindowCannotBePlacedOrByChoice)
{
    constexpr int AUTO = CSettingsRecord::DESKTOP_NOTIFY_AUTO;
    struct CCase
    {
        int nChoice;
        bool bService;
        bool bWayland;
        bool bPanel;
        bool bDesktop;
    };
    const CCase cases[] = {
        {AUTO, true, false, true, false},   // X11 with a panel: the skinned window
        {AUTO, true, true, true, true},     // Wayland: the window cannot be placed
        {AUTO, true, false, false, true},   // no panel found
        {AUTO, false, true, false, false},  // no service: the skinned window as ever
        {1, true, false, true, true},       // chosen on X11
        {1, false, false, true, false},     // chosen, but no service
        {0, true, true, false, false},      // declined, even on Wayland
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.nChoice << c.bService << c.bWayland << c.bPanel);
        EXPECT_EQ(CNoticePresenter::ChooseDesktopNotifications(c.nChoice, c.bService, c.bWayland, c.bPanel), c.bDesktop);
    }
}

class MainWindowNotices : public CCycleFixture
{
protected:
    void SetUp() override
    {
        CCycleFixture::SetUp();
        ASSERT_TRUE(m_service.Start()) << m_service.Error().toStdString();
    }
    CNotifyService m_service{g_pSessionBus->Address()};
};

TEST_F(MainWindowNotices, ACheckResultGoesToTheServiceAndItsActionOpensMail)
{
    // Offscreen there is no panel: the program itself picks the service.
    CStoredForm form;
    form.seenIds = {"a"};
    form.strMailProgram = "/usr/bin/true";
    ScriptCheck({"a", "b"}, {{2, HeaderWith("From: Ann <ann@example.com>", "Subject: Tea & cake")}});
    StartServer();
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    dlg.OnCommand(IDC_CHECK_NOW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service.Notices().empty(); }, 10000)) << m_pTrace->Text();
    const CRecordedNotice notice = m_service.Notices().back();  // a copy: more notices may come
    ASSERT_NO_FATAL_FAILURE(ExpectNewMailNotice(notice, QStringLiteral("Ann &lt;ann@example.com&gt;\nTea &amp; cake")));
    // The skinned window stays hidden.
    EXPECT_EQ(CCheckerDlgTestAccess::Notifier(dlg).Phase(), 0);
    EXPECT_FALSE(CCheckerDlgTestAccess::Notifier(dlg).isVisible());

    // The "default" action: what a click on the skinned window does.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return CCheckerDlgTestAccess::DesktopNotices(dlg).CurrentId() == notice.nId; }, 5000));
    m_service.EmitActionInvoked(notice.nId, QStringLiteral("default"));
    EXPECT_TRUE(m_pTrace->WaitForSequence({"open /usr/bin/true"})) << m_pTrace->Text();

    // "Show again" replaces it, as the same kind of notice.
    dlg.OnCommand(ID_TRAY_SHOW_AGAIN);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service.Notices().size() == 2; }, 5000));
    EXPECT_EQ(m_service.Notices()[1].nReplacesId, notice.nId);
    EXPECT_EQ(m_service.Notices()[1].hints.value(QStringLiteral("category")).toString(), QStringLiteral("email.arrived"));
}

// The new-mail sound with a desktop notice: as the notice's hint where the
// service plays sounds (the built-in sound as a file of its own), played by
// the program where it does not; never with a notice of nothing new, nor
// with "Show again".
class MainWindowNoticeSound : public CCycleFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        CCycleFixture::SetUp();
        ASSERT_TRUE(m_service.Start(GetParam())) << m_service.Error().toStdString();
    }
    CNotifyService m_service{g_pSessionBus->Address()};
};

TEST_P(MainWindowNoticeSound, GoesWithNewMailOnly)
{
    const bool bServicePlays = GetParam();
    CStoredForm form;
    form.seenIds = {"a"};
    ScriptCheck({"a", "b"}, TopsOfNew({"a"}, {"a", "b"}));
    m_server.Accept();
    ScriptCheck({"a", "b"});
    StartServer();
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();

    dlg.OnCommand(IDC_CHECK_NOW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service.Notices().empty(); }, 10000)) << m_pTrace->Text();
    ASSERT_TRUE(WaitForCheckEnd()) << m_server.Verify();
    const CRecordedNotice notice = m_service.Notices().back();  // a copy: more notices may come
    EXPECT_EQ(notice.hints.value(QStringLiteral("category")).toString(), QStringLiteral("email.arrived"));
    const QString strHinted = notice.hints.value(QStringLiteral("sound-file")).toString();
    if (bServicePlays)
    {
        ASSERT_FALSE(strHinted.isEmpty());
        QFile file(strHinted);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << strHinted.toStdString();
        EXPECT_EQ(file.readAll(), CResource::LoadData("SOUND", IDR_NEWEMAIL));
        EXPECT_FALSE(m_pTrace->HasPrefix("sound ")) << m_pTrace->Text();
    }
    else
    {
        EXPECT_TRUE(strHinted.isEmpty()) << strHinted.toStdString();
        // No sound server in these tests: the program's own try fails.
        EXPECT_TRUE(m_pTrace->WaitForSequence({"sound failed"})) << m_pTrace->Text();
    }

    // "Show again", and a manual check with nothing new: no sound.
    m_pTrace->Clear();
    dlg.OnCommand(ID_TRAY_SHOW_AGAIN);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service.Notices().size() == 2; }, 5000));
    dlg.OnCommand(IDC_CHECK_NOW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service.Notices().size() == 3; }, 10000)) << m_pTrace->Text();
    EXPECT_TRUE(m_server.WaitDone()) << m_server.Verify();
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_FALSE(m_service.Notices()[i].hints.contains(QStringLiteral("sound-file"))) << i;
    ASSERT_TRUE(WaitForQueuedWork());
    EXPECT_FALSE(m_pTrace->HasPrefix("sound ")) << m_pTrace->Text();
}

INSTANTIATE_TEST_SUITE_P(Desktop, MainWindowNoticeSound, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ServicePlays" : "ServiceSilent"); });

TEST_F(MainWindowNotices, AFailedCheckIsAnEmailNoticeOfNormalUrgency)
{
    m_server.Line("+OK ready").Expect("user ann").Line("+OK").Expect("pass secret").Line("-ERR locked").WaitClose();
    StartServer();
    Store(CStoredForm());
    CCheckerDlg& dlg = Open();
    HideToTray();
    dlg.OnCommand(IDC_CHECK_NOW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service.Notices().empty(); }, 10000)) << m_pTrace->Text();
    const CRecordedNotice notice = m_service.Notices().back();  // a copy: more notices may come
    EXPECT_TRUE(notice.strBody.contains(QStringLiteral("locked"))) << notice.strBody.toStdString();
    EXPECT_EQ(notice.hints.value(QStringLiteral("category")).toString(), QStringLiteral("email"));
    EXPECT_EQ(notice.hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_EQ(notice.nExpireMs, 3000);
}

TEST_F(MainWindowNotices, TheCloseBoxsNoticeIsTheProgramsOwnAndLeavesTheMailNoticeUp)
{
    // A new-mail notice, then the close box: its notice comes beside it (it
    // replaces nothing) and offers no "Open mail"; the sender is not cut
    // for the service, which lays out the text itself.
    const std::string strSender = "Bartholomew Featherstonehaugh-Cholmondeley of the Department of Very Long Names";
    CStoredForm form;
    form.seenIds = {"a"};
    ScriptCheck({"a", "b"}, {{2, HeaderWith("From: " + strSender, "Subject: Lunch")}});
    StartServer();
    Store(form);
    CCheckerDlg& dlg = Open();
    dlg.OnCommand(IDC_CHECK_NOW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service.Notices().empty(); }, 10000)) << m_pTrace->Text();
    const CRecordedNotice mail = m_service.Notices().back();
    EXPECT_TRUE(mail.strBody.contains(QString::fromStdString(strSender))) << mail.strBody.toStdString();

    dlg.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service.Notices().size() == 2; }, 10000)) << m_pTrace->Text();
    const CRecordedNotice notice = m_service.Notices().back();
    EXPECT_EQ(notice.strBody, QStringLiteral("Velmora keeps running in the tray. Use Exit to quit."));
    EXPECT_EQ(notice.nReplacesId, 0u);
    EXPECT_TRUE(notice.actions.isEmpty());
    EXPECT_EQ(notice.strAppName, mail.strAppName);
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")), mail.hints.value(QStringLiteral("desktop-entry")));
}

TEST_F(MainWindowNotices, TheUsersChoiceIsStoredAndHeld)
{
    CCheckerDlg& dlg = Open();
    QAction* pChoice = CCheckerDlgTestAccess::DesktopNotificationsChoice(dlg);
    ASSERT_NE(pChoice, nullptr);
    EXPECT_EQ(pChoice->text(), QStringLiteral("Use desktop notifications"));
    // Absent: the program decides (offscreen, no panel: the service).
    EXPECT_EQ(CCheckerDlgTestAccess::Record(dlg).nDesktopNotify, CSettingsRecord::DESKTOP_NOTIFY_AUTO);
    EXPECT_TRUE(dlg.UsesDesktopNotifications());
    pChoice->setChecked(false);
    Q_EMIT pChoice->triggered(false);
    EXPECT_FALSE(dlg.UsesDesktopNotifications());
    EXPECT_EQ(StoredRecord().nDesktopNotify, 0);
    // Without the service, the skinned window whatever the choice.
    pChoice->setChecked(true);
    Q_EMIT pChoice->triggered(true);
    EXPECT_TRUE(dlg.UsesDesktopNotifications());
    m_service.Unregister();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.UsesDesktopNotifications(); }, 5000));
}

TEST(DesktopNotificationsFailing, ANoticeTheServiceRefusesGoesToTheFailureHandler)
{
    CFailingNotifications service(QDBusConnection::sessionBus());
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Claim(); }, 5000));
    CDesktopNotifications notices;
    QStringList failed;
    notices.SetFailureHandler([&](const CDesktopNotice& notice) { failed << notice.strBody; });
    notices.Show(Notice(QStringLiteral("first")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 5000));
    EXPECT_EQ(failed, QStringList{QStringLiteral("first")});
    EXPECT_EQ(notices.CurrentId(), 0u);
    // Each failure once, and the next notice is still tried.
    notices.Show(Notice(QStringLiteral("second")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.size() == 2; }, 5000));
    EXPECT_EQ(failed[1], QStringLiteral("second"));
    EXPECT_EQ(service.Calls(), 2);
}

// The desktop's service is chosen (no panel offscreen, as on Wayland) but
// fails: the news of mail is shown in the program's own window instead.
class MainWindowFailingService : public CCycleFixture
{
};

TEST_F(MainWindowFailingService, NewMailFallsBackToTheSkinnedWindow)
{
    CFailingNotifications service(QDBusConnection::sessionBus());
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Claim(); }, 5000));
    CStoredForm form;
    form.seenIds = {"a"};
    ScriptCheck({"a", "b"}, {{2, HeaderWith("From: Ann <ann@example.com>", "Subject: Tea")}});
    StartServer();
    Store(form);
    CCheckerDlg& dlg = Open();
    HideToTray();
    ASSERT_TRUE(dlg.UsesDesktopNotifications());
    dlg.OnCommand(IDC_CHECK_NOW);
    // The failure first, then the same news in the skinned window.
    ASSERT_TRUE(m_pTrace->WaitForSequence(
        {"notify failed: Process org.freedesktop.Notifications received signal 5",
         "notify 600 6000 200 You got a new message from Ann <ann@example.com>\\nTea"}))
        << m_pTrace->Text();
    EXPECT_TRUE(QTest::qWaitFor([&] { return CCheckerDlgTestAccess::Notifier(dlg).Phase() != 0; }, 5000));
    EXPECT_GE(service.Calls(), 1);
}

#include "DesktopNotificationsTest.moc"
