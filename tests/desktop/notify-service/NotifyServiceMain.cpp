// A notification service for tests, run as a program of its own on the
// session bus of DBUS_SESSION_BUS_ADDRESS: it takes
// org.freedesktop.Notifications and org.velmora.test.NotifyService, prints
// "ready" on standard output once both are its own, and runs until it is
// ended by a signal. With --plays-sounds it names "sound" among its
// capabilities.
#include "CNotifyServiceControl.h"
#include "CRecordingNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

#include <cstdio>

namespace
{
const QString CONTROL_SERVICE = QStringLiteral("org.velmora.test.NotifyService");
const QString CONTROL_PATH = QStringLiteral("/Control");
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
    {
        std::fprintf(stderr, "notify-service: no session bus: %s\n",
                     bus.lastError().message().toLocal8Bit().constData());
        return 1;
    }
    CRecordingNotifications service(bus);
    service.SetPlaysSounds(QCoreApplication::arguments().contains(QStringLiteral("--plays-sounds")));
    CNotifyServiceControl control(service);
    if (!bus.registerObject(CONTROL_PATH, &control, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(CONTROL_SERVICE) || !service.Claim())
    {
        std::fprintf(stderr, "notify-service: the names are taken: %s\n",
                     bus.lastError().message().toLocal8Bit().constData());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
