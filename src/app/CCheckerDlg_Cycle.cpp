// Tray icon, check cycle and exit: the icon and its menu, the start-up step,
// the checks the checker says are due and the start of each, the ways out.
#include "app/CCheckerDlg.h"

#include "app/CAboutDlg.h"
#include "app/CPasswordDlg.h"
#include "res/CStringTable.h"
#include "core/CTrace.h"
#include "uitext/UiText.h"
#include "platform/CResource.h"
#include "desktop/CTaskList.h"
#include "platform/CWindowMessage.h"
#include "res/resource.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QTimer>

void CCheckerDlg::AddTrayIcon()
{
    ForgetOtherMailbox();
    // The icon and tooltip of the last check: a failure stays marked until a
    // check succeeds, also across a visit to the options.
    const CTrayState state = TrayState();
    m_tray.Add(CTrayPresenter::IconResOf(state), CTrayPresenter::TipText(state));
}

void CCheckerDlg::ShowTrayIcon(unsigned nIconRes)
{
    m_tray.Show(nIconRes, TrayTipText());
}

bool CCheckerDlg::IsInBackground() const
{
    // Without a tray a start with "-m" may leave the window minimized: its
    // reports then go to the notifier as they do while the icon is shown. A
    // window left shown gets them as the form does.
    return m_tray.IsAdded() || isMinimized() || !isVisible();
}

void CCheckerDlg::HideToTray(bool bStartHidden)
{
    MoveToBackground(bStartHidden);
    SaveSettings();
    if (ValidateForm(false))
        RestartCheckTimer();
}

bool CCheckerDlg::MoveToBackground(bool bMinimize)
{
    // The icon first: only a window whose icon the tray accepted may vanish.
    // Without a tray "OK" leaves the form shown, and a start with "-m" shows
    // it minimized only where a task list can bring it back (a Wayland
    // desktop, or a window manager without a panel, may offer a minimized
    // window no way back); the checks go on either way, and a tray that
    // comes later takes the window then.
    AddTrayIcon();
    if (m_tray.IsAdded())
    {
        m_trayMonitor.Stop();
        hide();
        return true;
    }
    if (bMinimize && CTaskList::IsAvailable())
        showMinimized();
    else
        show();
    m_bLeftMinimized = isMinimized();
    m_trayMonitor.Start();
    return m_bLeftMinimized;
}

void CCheckerDlg::OnTrayAppeared()
{
    // Not under the user's hands: a window brought back from the task list
    // stops the monitor (eventFilter), and so does "Options"; a question
    // open over the form is answered first.
    if (m_bEnding || !isVisible() || isMinimized() != m_bLeftMinimized ||
        QApplication::activeModalWidget() != nullptr)
        return;
    AddTrayIcon();
    if (m_tray.IsAdded())
        hide();
    else
        m_trayMonitor.Start();
}

LRESULT CCheckerDlg::OnTrayNotify(WPARAM, LPARAM lParam)
{
    if (lParam != WM_LBUTTONDOWN && lParam != WM_RBUTTONDOWN)
        return 0;
    QMenu* pMenu = m_tray.Menu();
    if (pMenu == nullptr)
        return 0;
    // The menu at x + 20, y - 10 from the cursor, centred on that x. The
    // popup takes the mouse and keyboard itself, so the hidden window need
    // not come to the foreground first.
    const QPoint ptCursor = QCursor::pos();
    const QSize szMenu = pMenu->sizeHint();
    pMenu->popup(QPoint(ptCursor.x() + 20 - szMenu.width() / 2, ptCursor.y() - 10));
    return 0;
}

void CCheckerDlg::OnOptions()
{
    KillTimer(TIMER_NEWMAIL_ICON);
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    m_tray.Remove();
    // The user has the form now: a tray that comes later leaves it.
    m_trayMonitor.Stop();
}

void CCheckerDlg::OnCheckNow()
{
    KillTimer(TIMER_NEWMAIL_ICON);
    // With the remembered password still in the keyring the checker holds
    // the check back until it is read, and the form is judged then
    // (OnCheckDue).
    m_checker.Request(CMailChecker::ECause::User);
}

void CCheckerDlg::OnOkButton()
{
    if (!ValidateForm(true))
        return;
    HideToTray(false);
    // A warning, not a fault: the form has gone on into the tray, and the
    // warning follows it there.
    WarnOfClearText();
}

void CCheckerDlg::OnStartupStep()
{
    KillTimer(TIMER_STARTUP);
    OnFirstShown();
    // The form is complete only with the remembered password: the checker
    // holds the start-up check back while the keyring has not answered.
    m_checker.Request(CMailChecker::ECause::Startup);
}

void CCheckerDlg::OnStartupCheck()
{
    const bool bValid = ValidateForm(false);
    // The stored server and interval as a check judges them: a value that
    // no check can use is not something the user merely has yet to fill in.
    const bool bUnusable = !bValid && CMailChecker::SettingsStatus(m_record.account.strServer,
                                                                    m_record.nIntervalMinutes) != ECheckStatus::Ok;
    if (bValid || (m_bStartHidden && bUnusable))
    {
        if (m_bStartHidden)
            HideToTray(true);
        // The checker judges the interval too: no timer runs for one that
        // is not valid, and the check reports it.
        if (bUnusable)
            RestartCheckTimer();
        // A manual check, so that its result is told even when nothing is
        // new. Started with "-m" it also asks for a password that is not
        // remembered, now rather than at the first period's end.
        if (m_form.bRememberPassword || m_bStartHidden)
            StartCheck(true);
    }
    else if (bUnusable)
    {
        // The form shows which field holds it.
        ValidateForm(true);
    }
    m_bStartHidden = false;
}

void CCheckerDlg::OnCheckDue(CMailChecker::ECause eCause)
{
    if (m_bEnding)
        return;
    switch (eCause)
    {
    case CMailChecker::ECause::Startup:
        OnStartupCheck();
        return;
    case CMailChecker::ECause::User:
        if (ValidateForm(false))
        {
            StartCheck(true);
            return;
        }
        // The form tells what is missing: from the tray or the task list it
        // comes back to show it.
        if (IsInBackground())
            OnOptions();
        ValidateForm(true);
        return;
    case CMailChecker::ECause::Wake:
    case CMailChecker::ECause::Interval:
        // The periodic check takes the form as it stands, unjudged.
        StartCheck(false);
        return;
    }
}

void CCheckerDlg::OnTimer(unsigned nIdEvent)
{
    switch (nIdEvent)
    {
    case TIMER_STARTUP:
        OnStartupStep();
        break;
    case TIMER_NEWMAIL_ICON:
        ShowTrayIcon(IDI_TRAY_NEWMAIL);
        KillTimer(TIMER_NEWMAIL_ICON);
        break;
    case TIMER_STORE_RETRY:
        OnStoreRetry();
        break;
    default:
        break;
    }
    CDialog::OnTimer(nIdEvent);
}

void CCheckerDlg::StartCheck(bool bManual)
{
    if (m_bCheckBusy || m_bEnding)
        return;
    // Not with the remembered password still in the keyring: the checker
    // holds the check back until the keyring has answered (OnKeptPassword).
    if (m_checker.IsPasswordPending())
    {
        m_checker.Request(bManual ? CMailChecker::ECause::User : CMailChecker::ECause::Interval);
        return;
    }
    // A check that runs goes on: the user is told so, the timer waits for
    // the next period.
    if (m_checker.IsBusy())
    {
        if (bManual)
            ReportCloseStatus(FromUiText(tr("A check is running already.")));
        return;
    }
    m_bCheckBusy = true;
    if (bManual)
        KillTimer(TIMER_NEWMAIL_ICON);
    UpdateData(TRUE);

    // A server or interval that no check can use is the check's own report
    // at once: no password is asked for it.
    if (!m_form.bRememberPassword && m_form.strPassword.empty() &&
        m_checker.SettingsStatus(m_form.strServer) == ECheckStatus::Ok)
    {
        CPasswordDlg dlgPassword;
        dlgPassword.m_strPromptAccount = m_form.strAccount;
        if (dlgPassword.DoModal() == IDOK)
            m_form.strPassword = dlgPassword.m_strEnteredPassword;
        // The program was told to end while the prompt was open.
        if (m_bEnding)
        {
            m_bCheckBusy = false;
            return;
        }
    }

    SaveSettings();
    m_bManualCheck = bManual;
    ++m_nCheckSerial;
    // Nothing of the last check counts for this one, also when this one
    // never connects (its failure is then its only report).
    m_bGotMessages = FALSE;
    CSessionRequest request;
    request.strServer = m_form.strServer;
    request.strAccount = m_form.strAccount;
    request.strPassword = m_form.strPassword;
    request.eSecurity = static_cast<ESecurity>(m_record.account.nSecurity);
    request.tls = {m_record.account.strCaFile, CSettingsStore::PinnedCertificate(m_record.account.strServer)};
    m_checker.SetRegister(&SeenRegister());
    m_checker.Check(request, bManual);
    UpdateData(FALSE);
    m_bCheckBusy = false;
}

void CCheckerDlg::RestartCheckTimer()
{
    m_checker.StartInterval(m_record.nIntervalMinutes);
}

void CCheckerDlg::OnWake(CWakeWatcher::EWake)
{
    // Only while the periodic checks run (a valid form was accepted): the
    // checker's own judgement.
    if (!m_bEnding)
        m_checker.OnWake();
}

void CCheckerDlg::OnEndSession()
{
    if (m_bEnding)
        return;
    m_bEnding = true;
    CTrace::Write("exit", "end of session");
    // A prompt, message box or chooser open above the form would keep its own
    // loop running: each is closed as its Cancel would close it.
    for (int nGuard = 0; nGuard < 16; ++nGuard)
    {
        QWidget* pModal = QApplication::activeModalWidget();
        if (pModal == nullptr || pModal == this)
            break;
        if (auto* pDialog = qobject_cast<QDialog*>(pModal))
            pDialog->reject();
        else
            pModal->close();
    }
    OnExit();
}

bool CCheckerDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The application is asked to quit (the session manager's end of the
    // session): the form is stored and the tray icon removed first, and the
    // dialog's own end ends the program.
    if (pWatched == qApp && pEvent->type() == QEvent::Quit)
    {
        OnEndSession();
        return true;
    }
    // The user brought the minimized window back from the task list: it
    // stays where they want it when a tray comes.
    if (pWatched == this && pEvent->type() == QEvent::WindowStateChange && m_bLeftMinimized && !isMinimized())
        m_trayMonitor.Stop();
    // The window's first paint: the rest of the start-up follows it.
    if (pWatched == this && pEvent->type() == QEvent::Paint && !m_bFirstShown)
        QTimer::singleShot(0, this, [this] { OnFirstShown(); });
    return CDialog::eventFilter(pWatched, pEvent);
}

void CCheckerDlg::OnSysCommand(unsigned nId, LPARAM)
{
    if ((nId & 0xFFF0u) == ID_SYS_ABOUT)
    {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    }
}

void CCheckerDlg::StoreFormBeforeExit()
{
    UpdateData(TRUE);
    SaveSettings();
    UpdateData(FALSE);
    m_tray.Remove();
    // On the way out: a tray that comes now takes nothing.
    m_trayMonitor.Stop();
}

void CCheckerDlg::OnExit()
{
    StoreFormBeforeExit();
    EndDialog(0);
    FinishStoreRetries();
}

void CCheckerDlg::OnExitButton()
{
    OnCancel();
}

void CCheckerDlg::OnCancel()
{
    StoreFormBeforeExit();
    CDialog::OnCancel();
    FinishStoreRetries();
}
