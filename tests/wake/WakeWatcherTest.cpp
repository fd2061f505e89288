// The wake watcher against a private D-Bus daemon standing for the system
// bus, with a connection that owns logind's name and sends PrepareForSleep.
#include "desktop/CWakeWatcher.h"

#include "fixtures/CDBusSignalCounter.h"
#include "fixtures/CSessionBus.h"
#include "fixtures/WaitFor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <vector>

namespace
{
const QString LOGIN1 = QStringLiteral("org.freedesktop.login1");

// A bus daemon of the test's own standing for the system bus, and named
// connections to it, closed before it ends with the test.
class CPrivateBus
{
public:
    CPrivateBus() { m_bUp = m_daemon.StartUnchosen(); }
    ~CPrivateBus()
    {
        for (const QString& strName : m_names)
            QDBusConnection::disconnectFromBus(strName);
    }
    bool IsUp() const { return m_bUp; }
    QDBusConnection Connect(const QString& strName)
    {
        m_names.push_back(strName);
        return QDBusConnection::connectToBus(m_daemon.Address(), strName);
    }

private:
    CSessionBus m_daemon;
    bool m_bUp = false;
    std::vector<QString> m_names;
};

const QString LOGIN1_PATH = QStringLiteral("/org/freedesktop/login1");
const QString LOGIN1_MANAGER = QStringLiteral("org.freedesktop.login1.Manager");
const QString PREPARE_FOR_SLEEP = QStringLiteral("PrepareForSleep");

void SendPrepareForSleep(QDBusConnection& connection, bool bSleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(LOGIN1_PATH, LOGIN1_MANAGER, PREPARE_FOR_SLEEP);
    signal << bSleeping;
    connection.send(signal);
}
}  // namespace

TEST(WakeWatcher, ResumeFromLogindIsOneWake)
{
    CPrivateBus bus;
    ASSERT_TRUE(bus.IsUp());
    QDBusConnection logind = bus.Connect(QStringLiteral("logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(LOGIN1));
    QDBusConnection impostor = bus.Connect(QStringLiteral("impostor"));
    ASSERT_TRUE(impostor.isConnected());

    std::vector<CWakeWatcher::EWake> wakes;
    CWakeWatcher watcher([&](CWakeWatcher::EWake eWake) { wakes.push_back(eWake); },
                         bus.Connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher.WatchesSleep());
    // Every PrepareForSleep that reaches the watcher's connection, whoever sent it.
    CDBusSignalCounter arrived(QStringLiteral("watcher"), LOGIN1_PATH, LOGIN1_MANAGER, PREPARE_FOR_SLEEP);
    ASSERT_TRUE(arrived.IsListening());

    // The same signal from a peer that is not logind is not a resume.
    SendPrepareForSleep(impostor, false);
    ASSERT_TRUE(arrived.WaitForCount(1));
    EXPECT_TRUE(wakes.empty());

    // Going to sleep is no wake; coming back is, once.
    SendPrepareForSleep(logind, true);
    SendPrepareForSleep(logind, false);
    ASSERT_TRUE(WaitFor([&] { return !wakes.empty(); }));
    ASSERT_TRUE(arrived.WaitForCount(3));
    EXPECT_EQ(wakes, (std::vector<CWakeWatcher::EWake>{CWakeWatcher::EWake::Resumed}));
}

TEST(WakeWatcher, NoBusMeansNoSleepWatch)
{
    std::vector<CWakeWatcher::EWake> wakes;
    CWakeWatcher watcher([&](CWakeWatcher::EWake eWake) { wakes.push_back(eWake); },
                         QDBusConnection(QStringLiteral("velmora-no-such-connection")));
    EXPECT_FALSE(watcher.WatchesSleep());
    // The network is still watched, through the network module's
    // reachability backend (Qt Network's GLib backend needs no bus).
    EXPECT_TRUE(watcher.WatchesNetwork());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
