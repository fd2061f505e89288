#include "CFakeTrayWatcher.h"

namespace
{
const QString CONNECTION = QStringLiteral("velmora-fake-tray-watcher");
}

CFakeTrayWatcher::CFakeTrayWatcher(const QString& strAddress, bool bHost)
    : m_bus(QDBusConnection::connectToBus(strAddress, CONNECTION)), m_bHost(bHost)
{
}

CFakeTrayWatcher::~CFakeTrayWatcher()
{
    m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(CONNECTION);
}

bool CFakeTrayWatcher::Register()
{
    return m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAllProperties) &&
           m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}
