// A StatusNotifierWatcher for tests on a bus connection of its own: the
// name and the one property by which a program tells that a tray host of
// that kind is there.
#pragma once

#include <QDBusConnection>
#include <QObject>

class CFakeTrayWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsHostRegistered)

public:
    CFakeTrayWatcher(const QString& strAddress, bool bHost);
    ~CFakeTrayWatcher() override;
    bool Register();
    bool IsHostRegistered() const { return m_bHost; }

private:
    QDBusConnection m_bus;
    bool m_bHost;
};
