// The check of one account: the session that reads its mailbox, the check
// lock (one check at a time), the wait for the account's password, and one
// outcome per check with its timings. The window, the tray and `velmora
// --check` all drive a checker and read the same outcome.
#pragma once

#include "mail/CMailSession.h"

#include <QObject>

#include <chrono>
#include <memory>

class ISeenRegister;

class CMailChecker : public QObject
{
    Q_OBJECT

public:
    enum class EState
    {
        Idle,
        WaitingForPassword,  // a check is asked for; the password is not known yet
        Running,             // the session reads the mailbox
    };

    // On a POP3 session of its own; pSession (owned) stands in for it when given.
    explicit CMailChecker(QObject* pParent = nullptr, std::unique_ptr<CMailSession> pSession = {});
    ~CMailChecker() override;

    // The register the checks mark (not owned).
    void SetRegister(ISeenRegister* pRegister) { m_pRegister = pRegister; }

    // Starts one check with request. False, and nothing changes, while a
    // check runs or waits: a check is never restarted under the user's
    // hands.
    bool Check(const CSessionRequest& request, bool bManual);
    // The check waits for the password while bPending (the keyring has not
    // answered yet); Check then only notes that a check is due, and
    // ProvidePassword starts it.
    void SetPasswordPending(bool bPending) { m_bPasswordPending = bPending; }
    bool IsPasswordPending() const { return m_bPasswordPending; }
    // The password has come (or is known to be missing): a check that waited
    // for it starts now, with strPassword where its request had none.
    void ProvidePassword(const std::string& strPassword);

    // Ends a running or waiting check without an outcome.
    void Abort();

    EState State() const { return m_eState; }
    bool IsBusy() const { return m_eState != EState::Idle; }
    // The check that runs, or ran last, was asked for by the user.
    bool IsManual() const { return m_bManual; }

signals:
    // A check has started (it connects now).
    void Started(bool bManual);
    // The one outcome of each check, nTotalMs filled in. The checker is idle
    // when it comes: a slot may start the next check.
    void Finished(const CCheckOutcome& outcome, bool bManual);

private:
    void Run();
    void OnSessionFinished(const CCheckOutcome& outcome);

    std::unique_ptr<CMailSession> m_pSession;
    ISeenRegister* m_pRegister = nullptr;
    EState m_eState = EState::Idle;
    bool m_bManual = false;
    bool m_bPasswordPending = false;
    CSessionRequest m_request;
    std::chrono::steady_clock::time_point m_tStart{};
    unsigned m_nSerial = 0;  // changes whenever a check starts or is aborted
};
