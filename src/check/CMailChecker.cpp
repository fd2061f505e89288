#include "check/CMailChecker.h"

#include "core/CTrace.h"
#include "pop3/CPop3Session.h"

CMailChecker::CMailChecker(QObject* pParent, std::unique_ptr<CMailSession> pSession)
    : QObject(pParent),
      m_pSession(pSession ? std::move(pSession) : std::make_unique<CPop3Session>())
{
    connect(m_pSession.get(), &CMailSession::Finished, this, &CMailChecker::OnSessionFinished);
}

CMailChecker::~CMailChecker()
{
    Abort();
}

bool CMailChecker::Check(const CSessionRequest& request, bool bManual)
{
    if (m_eState != EState::Idle)
    {
        CTrace::Write("check", "running already");
        return false;
    }
    m_request = request;
    m_bManual = bManual;
    m_tStart = std::chrono::steady_clock::now();
    ++m_nSerial;
    if (m_bPasswordPending)
    {
        m_eState = EState::WaitingForPassword;
        return true;
    }
    Run();
    return true;
}

void CMailChecker::ProvidePassword(const std::string& strPassword)
{
    m_bPasswordPending = false;
    if (m_eState != EState::WaitingForPassword)
        return;
    if (m_request.strPassword.empty())
        m_request.strPassword = strPassword;
    Run();
}

void CMailChecker::Run()
{
    m_eState = EState::Running;
    emit Started(m_bManual);
    m_pSession->Start(m_request, m_pRegister);
}

void CMailChecker::Abort()
{
    ++m_nSerial;
    m_pSession->Abort();
    m_eState = EState::Idle;
}

void CMailChecker::OnSessionFinished(const CCheckOutcome& outcome)
{
    if (m_eState != EState::Running)
        return;
    CCheckOutcome result = outcome;
    result.nTotalMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_tStart).count();
    m_eState = EState::Idle;
    emit Finished(result, m_bManual);
}
