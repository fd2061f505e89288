// The tray icon on a StatusNotifierItem tray, as a desktop with such a panel
// has it: the real program, started hidden, on a throw-away X desktop with a
// session bus of its own, where Debian's status-notifier-watcher keeps the
// items and gtk-sni-tray-standalone is the panel that shows them. Seen over
// D-Bus as the panel sees it: the item registered, the menu it exports with
// the texts the user reads, a left click (Activate) that opens the program's
// own menu, and a pick from the exported menu that does what the item says.
#include "CDesktopProgram.h"
#include "fixtures/CSessionBus.h"
#include "e2e/CDesktop.h"
#include "fixtures/CScriptedPop3Server.h"
#include "fixtures/CTempStore.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <vector>

namespace
{
// Generous: the sanitizer build starts and draws a good deal slower.
constexpr int STEP_TIMEOUT_MS = 40000;

const QString WATCHER = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WATCHER_PATH = QStringLiteral("/StatusNotifierWatcher");
const QString ITEM = QStringLiteral("org.kde.StatusNotifierItem");
const QString DBUSMENU = QStringLiteral("com.canonical.dbusmenu");
const QString PANEL_CLASS = QStringLiteral("gtk-sni-tray-standalone");

// One entry of a com.canonical.dbusmenu layout: (ia{sv}av).
struct CMenuNode
{
    int nId = 0;
    QVariantMap properties;
    std::vector<CMenuNode> children;
};

CMenuNode ReadMenuNode(const QDBusArgument& argument)
{
    CMenuNode node;
    argument.beginStructure();
    argument >> node.nId >> node.properties;
    argument.beginArray();
    while (!argument.atEnd())
    {
        QDBusVariant child;
        argument >> child;
        node.children.push_back(ReadMenuNode(qvariant_cast<QDBusArgument>(child.variant())));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

// A label as the panel shows it: "_" marks the access key, "__" is an
// underscore.
QString ShownLabel(const QString& strLabel)
{
    QString strShown;
    for (qsizetype i = 0; i < strLabel.size(); ++i)
    {
        if (strLabel[i] == '_' && i + 1 < strLabel.size())
            ++i;
        else if (strLabel[i] == '_')
            continue;
        strShown += strLabel[i];
    }
    return strShown;
}

class StatusNotifierHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_desktop.Start(QStringLiteral(VELMORA_HARNESS))) << m_desktop.Error().toStdString();
        ASSERT_TRUE(m_bus.Start()) << m_bus.Error().toStdString();
        ASSERT_TRUE(m_store.IsValid());
        ASSERT_TRUE(m_watcher.Start(QStringLiteral("status-notifier-watcher"), {}));
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(WATCHER).value(); },
            STEP_TIMEOUT_MS))
            << m_watcher.Output().toStdString();
        // The panel along the top, its items from the left end.
        ASSERT_TRUE(m_panel.Start(QStringLiteral("gtk-sni-tray-standalone"),
                                  {QStringLiteral("--top"), QStringLiteral("--beginning")}));
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return CSessionBus::Property(WATCHER, WATCHER_PATH, WATCHER, QStringLiteral("IsStatusNotifierHostRegistered"))
                    .toBool();
            },
            STEP_TIMEOUT_MS))
            << m_panel.Output().toStdString();
    }

    void TearDown() override
    {
        if (HasFailure())
        {
            CDesktop::Screenshot(Artefact(QStringLiteral("sni-failure.png")));
            std::cerr << "program trace:\n"
                      << m_program.AllText().toStdString() << "\nwatcher:\n"
                      << m_watcher.Output().toStdString() << "\npanel:\n"
                      << m_panel.Output().toStdString() << '\n';
        }
    }

    // The items the watcher holds now.
    static QStringList RegisteredItems()
    {
        return CSessionBus::Property(WATCHER, WATCHER_PATH, WATCHER, QStringLiteral("RegisteredStatusNotifierItems"))
            .toStringList();
    }

    // The bus name of the program's item, once the watcher holds it: the
    // watcher keeps "name/path" or the name alone.
    std::optional<QString> WaitForProgramItem()
    {
        std::optional<QString> found;
        const uint nPid = static_cast<uint>(m_program.Pid());
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& strEntry : RegisteredItems())
                {
                    const QString strName = strEntry.section('/', 0, 0);
                    const QDBusReply<uint> pid =
                        QDBusConnection::sessionBus().interface()->servicePid(strName);
                    if (pid.isValid() && pid.value() == nPid)
                    {
                        found = strName;
                        return true;
                    }
                }
                return false;
            },
            STEP_TIMEOUT_MS);
        return found;
    }

    static std::vector<CDesktop::CWindow> Windows(const QString& strClass, const QString& strType = {})
    {
        std::vector<CDesktop::CWindow> windows;
        for (const auto& window : CDesktop::VisibleWindows(strClass))
            if (strType.isEmpty() || window.strType == strType)
                windows.push_back(window);
        return windows;
    }

    static bool PressEscape()
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
    }

    CDesktop m_desktop;
    CSessionBus m_bus;
    CTempStore m_store;
    CScriptedPop3Server m_server;
    CDesktopProgram m_watcher;
    CDesktopProgram m_panel;
    CTracedProgram m_program;
};

TEST_F(StatusNotifierHost, ThePanelShowsTheItemAndItsMenuAndBothDoWhatTheTrayDoes)
{
    // The start-up check finds an empty mailbox.
    m_server.Login("ann", "secret").Expect("stat").Line("+OK 0 0").Expect("quit").Line("+OK bye").WaitClose();
    std::string strError;
    ASSERT_TRUE(m_server.Start(strError)) << strError;
    StoreCheckSettings("127.0.0.1:" + std::to_string(m_server.Port()), 0);

    ASSERT_TRUE(m_program.Start(QStringLiteral(VELMORA_PROGRAM), {QStringLiteral("-m")},
                                TracedProgramOnX(VELMORA_ASAN_SUPPRESSIONS)));
    ASSERT_GE(m_program.WaitForLine(QStringLiteral("tray add 133"), STEP_TIMEOUT_MS), 0);
    EXPECT_TRUE(m_server.WaitDone(STEP_TIMEOUT_MS)) << m_server.Verify();
    // Its report ("No new messages.") slides out and goes before the menus.
    ASSERT_GE(m_program.WaitForLine(QStringLiteral("notify "), STEP_TIMEOUT_MS), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return Windows(QStringLiteral("velmora")).empty(); }, STEP_TIMEOUT_MS));

    // The watcher holds the program's item, and the item names its menu.
    const std::optional<QString> item = WaitForProgramItem();
    ASSERT_TRUE(item.has_value()) << RegisteredItems().join(' ').toStdString();
    const QString strMenuPath =
        qvariant_cast<QDBusObjectPath>(CSessionBus::Property(*item, QStringLiteral("/StatusNotifierItem"), ITEM,
                                                QStringLiteral("Menu")))
            .path();
    ASSERT_FALSE(strMenuPath.isEmpty());
    EXPECT_FALSE(CSessionBus::Property(*item, QStringLiteral("/StatusNotifierItem"), ITEM, QStringLiteral("ItemIsMenu")).toBool())
        << "a left click would open the panel's copy instead of the program's menu";

    // The menu's layout: the tray menu's items in their order, with the
    // texts the user reads, and the separator above "Exit".
    QDBusMessage layoutCall =
        QDBusMessage::createMethodCall(*item, strMenuPath, DBUSMENU, QStringLiteral("GetLayout"));
    layoutCall << 0 << -1 << QStringList();
    const QDBusMessage layout = QDBusConnection::sessionBus().call(layoutCall, QDBus::Block, 5000);
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    ASSERT_EQ(layout.arguments().size(), 2);
    const CMenuNode root = ReadMenuNode(qvariant_cast<QDBusArgument>(layout.arguments()[1]));
    QStringList shown;
    int nOptionsId = -1;
    for (const CMenuNode& child : root.children)
    {
        if (!child.properties.value(QStringLiteral("visible"), true).toBool())
            continue;
        if (child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
        {
            shown << QStringLiteral("-");
            continue;
        }
        EXPECT_TRUE(child.properties.value(QStringLiteral("enabled"), true).toBool());
        const QString strLabel = ShownLabel(child.properties.value(QStringLiteral("label")).toString());
        if (strLabel == QLatin1String("Options..."))
            nOptionsId = child.nId;
        shown << strLabel;
    }
    EXPECT_EQ(shown.join('|').toStdString(), "Check email now!|Options...|Open mail|Show again|-|Exit");

    // The panel shows the icon at its left end; its right click opens the
    // panel's own rendering of the exported menu.
    std::vector<CDesktop::CWindow> panels;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(panels = Windows(PANEL_CLASS, "_NET_WM_WINDOW_TYPE_DOCK")).empty(); },
                                STEP_TIMEOUT_MS));
    const QRect rcPanel = panels.front().rc;
    const QPoint ptIcon(rcPanel.left() + rcPanel.height() / 2, rcPanel.center().y());
    CDesktop::Screenshot(Artefact(QStringLiteral("sni-01-panel.png")));
    ASSERT_TRUE(CDesktop::Click(ptIcon, 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Windows(PANEL_CLASS).size() > 1; }, STEP_TIMEOUT_MS))
        << "the panel showed no menu";
    CDesktop::Screenshot(Artefact(QStringLiteral("sni-02-panel-menu.png")));
    ASSERT_TRUE(PressEscape());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Windows(PANEL_CLASS).size() == 1; }, STEP_TIMEOUT_MS));

    // A left click reaches the program as Activate: its own menu opens, as a
    // left press on any tray icon opens it.
    QDBusMessage activate =
        QDBusMessage::createMethodCall(*item, QStringLiteral("/StatusNotifierItem"), ITEM, QStringLiteral("Activate"));
    activate << 20 << 40;
    const QDBusMessage activated = QDBusConnection::sessionBus().call(activate, QDBus::Block, 5000);
    EXPECT_NE(activated.type(), QDBusMessage::ErrorMessage) << activated.errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return !Windows(QStringLiteral("velmora")).empty(); }, STEP_TIMEOUT_MS))
        << "Activate opened no menu";
    CDesktop::Screenshot(Artefact(QStringLiteral("sni-03-activate-menu.png")));
    ASSERT_TRUE(PressEscape());
    ASSERT_TRUE(QTest::qWaitFor([] { return Windows(QStringLiteral("velmora")).empty(); }, STEP_TIMEOUT_MS));

    // "Options..." picked in the panel's menu: the form comes back and the
    // icon goes, so the item leaves the watcher.
    ASSERT_GE(nOptionsId, 0);
    QDBusMessage event = QDBusMessage::createMethodCall(*item, strMenuPath, DBUSMENU, QStringLiteral("Event"));
    event << nOptionsId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
          << uint(0);
    const QDBusMessage picked = QDBusConnection::sessionBus().call(event, QDBus::Block, 5000);
    EXPECT_NE(picked.type(), QDBusMessage::ErrorMessage) << picked.errorMessage().toStdString();
    EXPECT_GE(m_program.WaitForLine(QStringLiteral("tray delete"), STEP_TIMEOUT_MS), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return !Windows(QStringLiteral("velmora")).empty(); }, STEP_TIMEOUT_MS))
        << "the form did not come back";
    EXPECT_TRUE(QTest::qWaitFor([&] { return RegisteredItems().isEmpty(); }, STEP_TIMEOUT_MS))
        << RegisteredItems().join(' ').toStdString();
    CDesktop::Screenshot(Artefact(QStringLiteral("sni-04-options.png")));

    m_program.Process().terminate();
    ASSERT_TRUE(m_program.WaitForExit(STEP_TIMEOUT_MS));
    EXPECT_EQ(m_program.ExitCode(), 0);
}
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
