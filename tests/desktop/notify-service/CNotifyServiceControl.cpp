#include "CNotifyServiceControl.h"

#include "CRecordingNotifications.h"

#include <QJsonDocument>

QString CNotifyServiceControl::Calls() const
{
    return QString::fromUtf8(QJsonDocument(m_service.Calls()).toJson(QJsonDocument::Compact));
}

void CNotifyServiceControl::InvokeAction(uint nId, const QString& strKey)
{
    m_service.EmitActionInvoked(nId, strKey);
}

void CNotifyServiceControl::Close(uint nId, uint nReason)
{
    m_service.EmitClosed(nId, nReason);
}

bool CNotifyServiceControl::Claim()
{
    return m_service.Claim();
}

void CNotifyServiceControl::Release()
{
    m_service.Release();
}
