// Whether the tray is a StatusNotifierItem host, which shows the icon's menu
// from D-Bus: told by the watcher's name and its host property on the bus.
#include "CFakeTrayWatcher.h"
#include "fixtures/CSessionBus.h"

#include "desktop/CTrayMonitor.h"

#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

extern CSessionBus* g_pSessionBus;

TEST(TrayHost, AWatcherWithAHostMakesAStatusNotifierHost)
{
    EXPECT_FALSE(CTrayMonitor::IsStatusNotifierHost());
    for (const bool bHost : {true, false})
    {
        SCOPED_TRACE(bHost);
        // The watcher answers on a thread of its own, as another process
        // would, while the question blocks this one.
        QThread thread;
        auto* pWatcher = new CFakeTrayWatcher(g_pSessionBus->Address(), bHost);
        pWatcher->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, pWatcher, &QObject::deleteLater);
        thread.start();
        ASSERT_TRUE(pWatcher->Register());
        EXPECT_EQ(CTrayMonitor::IsStatusNotifierHost(), bHost);
        thread.quit();
        thread.wait();
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return !CTrayMonitor::IsStatusNotifierHost(); }, 5000));
}
