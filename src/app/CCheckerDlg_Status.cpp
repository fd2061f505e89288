// How the tray tells the checks: the normal or the error icon, the tooltip
// with the counts and the time of the last check or why it failed (or that a
// check runs), and the notice after automatic checks that keep failing.
#include "app/CCheckerDlg.h"
#include "uitext/UiText.h"

#include "res/CStringTable.h"
#include "core/CTrace.h"
#include "res/resource.h"

#include <QTime>

namespace
{
// A run of failed automatic checks this long is told in the notifier, once.
constexpr int FAILURES_TOLD = 3;
constexpr std::uint32_t FAILURE_APPEAR_MS = 200;
constexpr std::uint32_t FAILURE_STAY_MS = 6000;
constexpr std::uint32_t FAILURE_VANISH_MS = 200;
}  // namespace

CTrayState CCheckerDlg::TrayState() const
{
    CTrayState state = m_trayState;
    state.bChecking = m_checker.State() == CMailChecker::EState::Running;
    state.strCheckingAccount = m_checker.Account();
    state.bNewMailMarked = m_nNewMailCheck != 0 && m_nNewMailCheck == m_nCheckSerial;
    return state;
}

void CCheckerDlg::ForgetOtherMailbox()
{
    const std::string strMailbox = m_form.strServer + '\n' + m_form.strAccount;
    if (strMailbox == m_strStatusMailbox)
        return;
    m_strStatusMailbox = strMailbox;
    // The sound's word is the program's, not the mailbox's: it stays.
    const std::string strSoundProblem = m_trayState.strSoundProblem;
    m_trayState = CTrayState();
    m_trayState.strSoundProblem = strSoundProblem;
    m_nFailedInRow = 0;
    m_nNewMailCheck = 0;
}

void CCheckerDlg::OnCheckSucceeded()
{
    ForgetOtherMailbox();
    m_trayState.bLastCheckFailed = false;
    m_trayState.strLastError.clear();
    m_nFailedInRow = 0;
    m_trayState.nMessages = m_lastOutcome.nMessages > 0 ? m_lastOutcome.nMessages : 0;
    m_trayState.nNew = m_lastOutcome.nNew;
    m_trayState.vecNewMailLines = m_trayState.nNew > 0 ? NewMailLines() : std::vector<std::string>();
    m_trayState.strLastCheckTime = FromUiText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
    ShowTrayIcon(IDI_TRAY_NORMAL);
}

void CCheckerDlg::OnCheckFailed(const std::string& strReason)
{
    // A check is told once, however many close reports it gives.
    const bool bCounted = m_nFailureCheck == m_nCheckSerial;
    m_nFailureCheck = m_nCheckSerial;
    ForgetOtherMailbox();
    m_trayState.bLastCheckFailed = true;
    m_trayState.strLastError = strReason;
    CTrace::Write("check", "failed " + strReason);
    ShowTrayIcon(IDI_TRAY_ERROR);
    if (bCounted || m_bManualCheck)
        return;
    if (++m_nFailedInRow != FAILURES_TOLD)
        return;
    ShowStatusNotice(FromUiText(tr("Velmora could not check mail: %1").arg(ToUiText(strReason))),
                     {FAILURE_APPEAR_MS, FAILURE_STAY_MS, FAILURE_VANISH_MS});
}

void CCheckerDlg::OnCheckStarted()
{
    // The icon stays as the last check left it (the new-mail icon
    // included) until this one ends.
    if (m_tray.IsAdded())
        ShowTrayIcon(m_tray.IconRes());
}

std::vector<std::string> CCheckerDlg::NewMailLines() const
{
    // The new messages whose headers the check read.
    std::vector<std::string> lines;
    for (const CNewMessage& message : m_lastOutcome.vecNew)
        lines.push_back(message.Line());
    return lines;
}

std::string CCheckerDlg::TrayTipText() const
{
    return CTrayPresenter::TipText(TrayState());
}
