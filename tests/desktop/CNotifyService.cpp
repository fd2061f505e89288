#include "CNotifyService.h"
#include "fixtures/StopProcess.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <atomic>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/prctl.h>

namespace
{
const QString CONTROL_SERVICE = QStringLiteral("org.velmora.test.NotifyService");
const QString CONTROL_PATH = QStringLiteral("/Control");
const QString CONTROL_INTERFACE = QStringLiteral("org.velmora.test.NotifyServiceControl");

QString ConnectionName()
{
    static std::atomic<int> s_nCount{0};
    return QStringLiteral("velmora-notify-service-control-%1").arg(++s_nCount);
}
}  // namespace

void ExpectNewMailNotice(const CRecordedNotice& notice, const QString& strBodyEnd)
{
    EXPECT_EQ(notice.strAppName, QStringLiteral("Velmora"));
    EXPECT_EQ(notice.strSummary, QStringLiteral("Velmora"));
    EXPECT_EQ(notice.strAppIcon, QStringLiteral("velmora"));
    EXPECT_TRUE(notice.strBody.endsWith(strBodyEnd)) << notice.strBody.toStdString();
    ASSERT_EQ(notice.actions.size(), 2);
    EXPECT_EQ(notice.actions[0], QStringLiteral("default"));
    EXPECT_EQ(notice.hints.value(QStringLiteral("category")).toString(), QStringLiteral("email.arrived"));
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("velmora"));
    EXPECT_FALSE(notice.hints.contains(QStringLiteral("urgency")));
    EXPECT_EQ(notice.nExpireMs, 6000);
}

CNotifyService::CNotifyService(const QString& strAddress)
    : m_strConnection(ConnectionName()), m_bus(QDBusConnection::connectToBus(strAddress, m_strConnection))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), strAddress);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The service goes when the test goes, whatever way the test ends.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

CNotifyService::~CNotifyService()
{
    StopProcess(m_process);
    QDBusConnection::disconnectFromBus(m_strConnection);
}

bool CNotifyService::Start(bool bPlaysSounds)
{
    if (!m_bus.isConnected())
    {
        m_strError = QStringLiteral("no connection to the bus: ") + m_bus.lastError().message();
        return false;
    }
    QStringList args;
    if (bPlaysSounds)
        args << QStringLiteral("--plays-sounds");
    m_process.start(QStringLiteral(VELMORA_NOTIFY_SERVICE), args);
    if (!m_process.waitForStarted(10000))
    {
        m_strError = QStringLiteral("the notification service does not start: ") + m_process.errorString();
        return false;
    }
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!output.contains("ready\n") && clock.elapsed() < 10000 && m_process.state() == QProcess::Running)
    {
        m_process.waitForReadyRead(200);
        output += m_process.readAllStandardOutput();
    }
    if (!output.contains("ready\n"))
    {
        m_strError = QStringLiteral("the notification service did not take its names");
        return false;
    }
    return true;
}

void CNotifyService::Unregister()
{
    m_bus.call(QDBusMessage::createMethodCall(CONTROL_SERVICE, CONTROL_PATH, CONTROL_INTERFACE,
                                              QStringLiteral("Release")));
}

bool CNotifyService::Register()
{
    const QDBusMessage reply = m_bus.call(
        QDBusMessage::createMethodCall(CONTROL_SERVICE, CONTROL_PATH, CONTROL_INTERFACE, QStringLiteral("Claim")));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toBool();
}

std::vector<CRecordedNotice> CNotifyService::Notices()
{
    std::vector<CRecordedNotice> notices;
    const QDBusMessage reply = m_bus.call(
        QDBusMessage::createMethodCall(CONTROL_SERVICE, CONTROL_PATH, CONTROL_INTERFACE, QStringLiteral("Calls")));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return notices;
    const QJsonArray calls = QJsonDocument::fromJson(reply.arguments().first().toString().toUtf8()).array();
    for (const QJsonValue& value : calls)
    {
        const QJsonObject call = value.toObject();
        CRecordedNotice notice;
        notice.strAppName = call.value(QStringLiteral("app_name")).toString();
        notice.nReplacesId = static_cast<uint>(call.value(QStringLiteral("replaces_id")).toInteger());
        notice.strAppIcon = call.value(QStringLiteral("app_icon")).toString();
        notice.strSummary = call.value(QStringLiteral("summary")).toString();
        notice.strBody = call.value(QStringLiteral("body")).toString();
        for (const QJsonValue& action : call.value(QStringLiteral("actions")).toArray())
            notice.actions << action.toString();
        notice.hints = call.value(QStringLiteral("hints")).toObject().toVariantMap();
        notice.nExpireMs = call.value(QStringLiteral("expire_timeout")).toInt();
        notice.nId = static_cast<uint>(call.value(QStringLiteral("id")).toInteger());
        notices.push_back(notice);
    }
    return notices;
}

void CNotifyService::EmitActionInvoked(uint nId, const QString& strKey)
{
    m_bus.call(QDBusMessage::createMethodCall(CONTROL_SERVICE, CONTROL_PATH, CONTROL_INTERFACE,
                                              QStringLiteral("InvokeAction"))
               << nId << strKey);
}

void CNotifyService::EmitClosed(uint nId, uint nReason)
{
    m_bus.call(
        QDBusMessage::createMethodCall(CONTROL_SERVICE, CONTROL_PATH, CONTROL_INTERFACE, QStringLiteral("Close"))
        << nId << nReason);
}
