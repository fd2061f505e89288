// The check of one account: when checks are due (the periodic timer, the
// catch-up after a wake, the program's start, the user), the wait for the
// account's password, the check lock (one check at a time), the session that
// reads the mailbox and one outcome per check with its timings. The window,
// the tray and `velmora --check` all drive a checker and read the same
// outcome.
//
// A check comes in two steps: the checker tells its owner that a check is
// due (Due, with its cause), and the owner answers with Check and the
// account's request as it stands at that moment (the form it reads, the
// password it may ask for). While the password is pending the checker holds
// the due checks back and tells them once it is known.
#pragma once

#include "mail/CMailSession.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ISeenRegister;

class CMailChecker : public QObject
{
    Q_OBJECT

public:
    enum class EState
    {
        Idle,
        WaitingForPassword,  // checks are due; the password is not known yet
        Running,             // a check runs: its outcome is to come
    };

    // Why a check is due, in the order in which checks held back for the
    // password are told.
    enum class ECause
    {
        Startup,   // the program has started (the owner checks as the user asked for it)
        User,      // the user asked for it
        Wake,      // the network came back or the machine woke up, and a check fell due or failed meanwhile
        Interval,  // the periodic timer ran out
    };
    Q_ENUM(ECause)

    // A check that fell due or failed while the machine slept or the
    // network was away runs this long after the wake, once.
    static constexpr int WAKE_CHECK_DELAY_MS = 3000;

    // On a POP3 session of its own; pSession (owned) stands in for it when given.
    explicit CMailChecker(QObject* pParent = nullptr, std::unique_ptr<CMailSession> pSession = {});
    ~CMailChecker() override;

    // The register the checks mark (not owned).
    void SetRegister(ISeenRegister* pRegister) { m_pRegister = pRegister; }

    // ---- When checks are due -------------------------------------------
    // A check is due for eCause: Due(eCause) at once, or once the password
    // is known while it is pending.
    void Request(ECause eCause);

    // Periodic checks every nMinutes from now on (a running period starts
    // again). The period is nMinutes × 60000 ms, saturated to 32 bits and
    // bounded to the longest Qt timer (2^31 - 1 ms). An interval that is not
    // a positive number of minutes runs no timer, and every check reports it
    // (ECheckStatus::InvalidInterval) until a valid one is given.
    void StartInterval(int nMinutes);
    // No periodic checks, and no catch-up after a wake.
    void StopInterval();
    bool IsIntervalRunning() const { return m_intervalTimer.isActive(); }
    // The periodic timer's period as Qt runs it (ms), -1 when it does not run.
    int IntervalMs() const { return IsIntervalRunning() ? m_intervalTimer.interval() : -1; }
    // The period of an interval of nMinutes: the 32-bit product, saturated
    // instead of wrapped; 0 for no positive interval.
    static std::uint32_t PeriodMs(int nMinutes);

    // The network is back or the machine has resumed: while periodic checks
    // run, a check that fell due meanwhile (on the clock that counts the time
    // asleep) or whose last one failed is due WAKE_CHECK_DELAY_MS later,
    // once; a second wake before then is the same check.
    void OnWake();
    bool IsWakeCheckPending() const { return m_wakeTimer.isActive(); }

    // ---- The password ---------------------------------------------------
    // While bPending (the keyring has not answered yet) due checks wait.
    // Once it is no longer pending the waiting causes are told (Due), in
    // the order of ECause, until one of them starts a check.
    void SetPasswordPending(bool bPending);
    bool IsPasswordPending() const { return m_bPasswordPending; }

    // ---- One check ------------------------------------------------------
    // ECheckStatus::Ok, or what a check of strServer would report at once
    // without connecting: no server (NoServer), a port part that is not a
    // port (InvalidPort), the interval given to StartInterval
    // (InvalidInterval).
    ECheckStatus SettingsStatus(const std::string& strServer) const
    {
        return SettingsStatus(strServer, m_nIntervalMinutes);
    }
    // The same for strServer and an interval of nIntervalMinutes (none: not judged).
    static ECheckStatus SettingsStatus(const std::string& strServer, std::optional<int> nIntervalMinutes);
    // Starts one check with request now (the password it holds is used as
    // it is). False, and nothing changes, while a check runs or waits: a
    // check is never restarted under the user's hands; the trace says so.
    // A setting the check cannot use (SettingsStatus) is its outcome, told
    // from the event loop as every outcome is.
    bool Check(const CSessionRequest& request, bool bManual);
    // Ends a running or waiting check without an outcome; the checks that
    // waited for the password are dropped.
    void Abort();

    EState State() const { return m_eState; }
    bool IsBusy() const { return m_eState != EState::Idle; }
    // The check that runs, or ran last, was asked for by the user.
    bool IsManual() const { return m_bManual; }
    // The account of the check that runs, or ran last.
    const std::string& Account() const { return m_request.strAccount; }
    // The last check reached its answer (an empty mailbox included); true
    // before the first one.
    bool LastCheckOk() const { return m_bLastCheckOk; }

signals:
    // A check is due: the owner starts it with Check (or leaves it, when it
    // cannot be made now).
    void Due(CMailChecker::ECause eCause);
    // A check has started (it connects now).
    void Started(bool bManual);
    // The one outcome of each check, nTotalMs filled in. The checker is idle
    // when it comes: a slot may start the next check.
    void Finished(const CCheckOutcome& outcome, bool bManual);

private:
    // The tests' way to the timers and the clocks: tests/fixtures/CMailCheckerTestAccess.h.
    friend class CMailCheckerTestAccess;

    void OnIntervalTimer();
    void OnWakeTimer();
    void OnSessionFinished(const CCheckOutcome& outcome);

    std::unique_ptr<CMailSession> m_pSession;
    ISeenRegister* m_pRegister = nullptr;
    EState m_eState = EState::Idle;
    bool m_bManual = false;
    bool m_bPasswordPending = false;
    // The causes held back for the password, one bit each (1 << ECause).
    unsigned m_nWaitingCauses = 0;
    CSessionRequest m_request;
    std::chrono::steady_clock::time_point m_tStart{};
    unsigned m_nSerial = 0;  // changes whenever a check starts or is aborted

    // The periodic checks: the interval last given (none yet: no interval
    // to report), and its timer.
    std::optional<int> m_nIntervalMinutes;
    QTimer m_intervalTimer;
    QTimer m_wakeTimer;
    // When the last check started and when the periodic timer last started,
    // on the clock that counts the time asleep too (ms; 0: not yet).
    std::int64_t m_nLastCheckClockMs = 0;
    std::int64_t m_nIntervalClockMs = 0;
    bool m_bLastCheckOk = true;
};
