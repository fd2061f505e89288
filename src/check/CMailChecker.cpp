#include "check/CMailChecker.h"

#include "core/BootClock.h"
#include "core/CTrace.h"
#include "net/CServerText.h"
#include "pop3/CPop3Session.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace
{
unsigned CauseBit(CMailChecker::ECause eCause)
{
    return 1u << static_cast<unsigned>(eCause);
}
}  // namespace

CMailChecker::CMailChecker(QObject* pParent, std::unique_ptr<CMailSession> pSession)
    : QObject(pParent),
      m_pSession(pSession ? std::move(pSession) : std::make_unique<CPop3Session>())
{
    connect(m_pSession.get(), &CMailSession::Finished, this, &CMailChecker::OnSessionFinished);
    connect(&m_intervalTimer, &QTimer::timeout, this, &CMailChecker::OnIntervalTimer);
    m_wakeTimer.setSingleShot(true);
    connect(&m_wakeTimer, &QTimer::timeout, this, &CMailChecker::OnWakeTimer);
}

CMailChecker::~CMailChecker()
{
    Abort();
}

// ---- When checks are due ---------------------------------------------------

void CMailChecker::Request(ECause eCause)
{
    if (m_bPasswordPending)
    {
        // Held back for the password. A check that runs meanwhile (started
        // with a password of its own) goes on, and stands for this one.
        m_nWaitingCauses |= CauseBit(eCause);
        if (m_eState == EState::Idle)
            m_eState = EState::WaitingForPassword;
        return;
    }
    emit Due(eCause);
}

std::uint32_t CMailChecker::PeriodMs(int nMinutes)
{
    // The product saturates instead of wrapping: an interval too long for a
    // 32-bit count of milliseconds waits as long as a timer can.
    if (nMinutes <= 0)
        return 0;
    const std::uint64_t nMs = static_cast<std::uint64_t>(nMinutes) * 60000u;
    return nMs > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(nMs);
}

void CMailChecker::StartInterval(int nMinutes)
{
    m_nIntervalMinutes = nMinutes;
    const std::uint32_t nPeriod = PeriodMs(nMinutes);
    if (nPeriod == 0)
    {
        // No timer with a zero period: the checks that come report the interval.
        StopInterval();
        return;
    }
    m_intervalTimer.start(static_cast<int>(std::min<std::uint32_t>(nPeriod, INT_MAX)));
    m_nIntervalClockMs = BootClockMs();
}

void CMailChecker::StopInterval()
{
    m_intervalTimer.stop();
    m_wakeTimer.stop();
}

void CMailChecker::OnIntervalTimer()
{
    Request(ECause::Interval);
}

void CMailChecker::OnWake()
{
    if (!IsIntervalRunning())
        return;
    const std::int64_t nSince = BootClockMs() - std::max(m_nLastCheckClockMs, m_nIntervalClockMs);
    const bool bDue = nSince >= static_cast<std::int64_t>(PeriodMs(m_nIntervalMinutes.value_or(0)));
    if (!bDue && m_bLastCheckOk)
        return;
    // A second wake before it runs (the network back after the resume) is the
    // same check.
    CTrace::Write("wake", bDue ? "a check is due" : "the last check failed");
    m_wakeTimer.start(WAKE_CHECK_DELAY_MS);
}

void CMailChecker::OnWakeTimer()
{
    // The next periodic check comes one interval after this one.
    if (m_nIntervalMinutes)
        StartInterval(*m_nIntervalMinutes);
    Request(ECause::Wake);
}

// ---- The password -------------------------------------------------------------

void CMailChecker::SetPasswordPending(bool bPending)
{
    m_bPasswordPending = bPending;
    if (bPending)
        return;
    const unsigned nCauses = std::exchange(m_nWaitingCauses, 0u);
    // A check that runs already (started with a password of its own) covers them.
    if (m_eState != EState::WaitingForPassword)
        return;
    m_eState = EState::Idle;
    for (ECause eCause : {ECause::Startup, ECause::User, ECause::Wake, ECause::Interval})
    {
        if ((nCauses & CauseBit(eCause)) == 0)
            continue;
        emit Due(eCause);
        // One check covers every cause that waited with it.
        if (m_eState != EState::Idle || m_bPasswordPending)
            return;
    }
}

// ---- One check -----------------------------------------------------------------

ECheckStatus CMailChecker::SettingsStatus(const std::string& strServer, std::optional<int> nIntervalMinutes)
{
    if (strServer.find_first_not_of(" \t") == std::string::npos)
        return ECheckStatus::NoServer;
    if (CServerText::Parse(strServer, POP3_PORT).eError == CServerText::EError::InvalidPort)
        return ECheckStatus::InvalidPort;
    if (nIntervalMinutes && *nIntervalMinutes <= 0)
        return ECheckStatus::InvalidInterval;
    return ECheckStatus::Ok;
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
    const unsigned nSerial = ++m_nSerial;
    m_nLastCheckClockMs = BootClockMs();
    m_bLastCheckOk = false;
    m_eState = EState::Running;
    emit Started(bManual);
    if (nSerial != m_nSerial)
        return true;  // aborted from a slot meanwhile
    CCheckOutcome refused;
    refused.eStatus = SettingsStatus(request.strServer);
    if (refused.eStatus != ECheckStatus::Ok)
    {
        QMetaObject::invokeMethod(
            this,
            [this, refused, nSerial] {
                if (nSerial == m_nSerial)
                    OnSessionFinished(refused);
            },
            Qt::QueuedConnection);
        return true;
    }
    m_pSession->Start(m_request, m_pRegister);
    return true;
}

void CMailChecker::Abort()
{
    ++m_nSerial;
    m_pSession->Abort();
    m_nWaitingCauses = 0;
    m_eState = EState::Idle;
}

void CMailChecker::OnSessionFinished(const CCheckOutcome& outcome)
{
    if (m_eState != EState::Running)
        return;
    CCheckOutcome result = outcome;
    result.nTotalMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_tStart).count();
    m_bLastCheckOk = result.IsOk();
    m_eState = EState::Idle;
    emit Finished(result, m_bManual);
}
