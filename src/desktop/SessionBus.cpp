#include "desktop/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringList>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* ADDRESS_VARIABLE = "DBUS_SESSION_BUS_ADDRESS";
// An address of a transport libdbus does not know: connecting to it fails at
// once, touching nothing.
constexpr const char* NOWHERE = "disabled:";

// libdbus's second place: the user's bus socket in the runtime folder, when
// it is a socket of this user's.
bool HasUserBusSocket()
{
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    if (pszRuntime == nullptr || pszRuntime[0] != '/')
        return false;
    const std::string strSocket = std::string(pszRuntime) + "/bus";
    struct stat st{};
    return ::stat(strSocket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}
}

bool IsSessionServiceAvailable(const QString& strService)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    if (bus.interface()->isServiceRegistered(strService).value())
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(strService);
}

bool KeepSessionBusFromAutolaunch(std::string& strWhy)
{
    strWhy.clear();
    const char* pszAddress = std::getenv(ADDRESS_VARIABLE);
    if ((pszAddress != nullptr && pszAddress[0] != '\0') || HasUserBusSocket())
        return true;
    const bool bWasSet = pszAddress != nullptr;
    // Qt keeps the process's session bus connection, failed or not, for the
    // life of the process, and libdbus reads the address once: every later
    // request for the session bus gets this closed connection.
    ::setenv(ADDRESS_VARIABLE, NOWHERE, 1);
    QDBusConnection::sessionBus();
    if (bWasSet)
        ::setenv(ADDRESS_VARIABLE, "", 1);
    else
        ::unsetenv(ADDRESS_VARIABLE);
    strWhy = "DBUS_SESSION_BUS_ADDRESS is not set and there is no $XDG_RUNTIME_DIR/bus";
    return false;
}

QProcessEnvironment QuestionEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.value(QString::fromLatin1(ADDRESS_VARIABLE)).isEmpty() && !HasUserBusSocket())
        environment.insert(QString::fromLatin1(ADDRESS_VARIABLE), QString::fromLatin1(NOWHERE));
    return environment;
}
