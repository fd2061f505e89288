// How a test drives the recording notification service from outside its
// process: a name of its own on the bus (org.velmora.test.NotifyService) and
// an object that gives the recorded calls and makes the service speak.
#pragma once

#include <QObject>
#include <QString>

class CRecordingNotifications;

class CNotifyServiceControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmora.test.NotifyServiceControl")

public:
    explicit CNotifyServiceControl(CRecordingNotifications& service) : m_service(service) {}

public Q_SLOTS:
    // The Notify calls so far as a JSON array (see CRecordingNotifications).
    QString Calls() const;
    void InvokeAction(uint nId, const QString& strKey);
    void Close(uint nId, uint nReason);
    // Takes or gives up org.freedesktop.Notifications.
    bool Claim();
    void Release();

private:
    CRecordingNotifications& m_service;
};
