// The reaction to the POP3 session's reports: the notification text, the
// sound, the tray icon after new mail, and the commands that follow a
// notification (a click on it, "Open mail", "Show again").
#include "app/CCheckerDlg.h"
#include "uitext/UiText.h"

#include "app/CTrustDlg.h"
#include "res/CStringTable.h"
#include "check/CheckStatusText.h"
#include "core/CTrace.h"
#include "core/CTranslation.h"
#include "platform/CMessageBox.h"
#include "platform/CShellOpen.h"
#include "res/resource.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Appear, stay and vanish times of the notifier, in milliseconds.
constexpr std::uint32_t RESULT_APPEAR_MS = 600;
constexpr std::uint32_t RESULT_STAY_MS = 6000;
constexpr std::uint32_t CLOSE_STAY_MS = 3000;
constexpr std::uint32_t AGAIN_STAY_MS = 6000;
constexpr std::uint32_t QUICK_SLIDE_MS = 200;
constexpr std::uint32_t NEWMAIL_ICON_DELAY_MS = 1000;

}  // namespace

void CCheckerDlg::OnSoundResult(ESoundResult eResult, bool bBuiltIn)
{
    // The tooltip tells why the last sound was not heard: no sound server,
    // or a built-in sound that could not be played. A chosen file that cannot
    // be played gives silence and no word, as it always has.
    std::string strProblem = m_trayState.strSoundProblem;
    if (eResult == ESoundResult::Played)
        strProblem.clear();
    else if (eResult == ESoundResult::NoOutput)
        strProblem = FromUiText(tr("No sound: the sound server cannot be reached."));
    else if (bBuiltIn)
        strProblem = LoadString(IDS_SOUND_FAILED);
    if (strProblem == m_trayState.strSoundProblem)
        return;
    m_trayState.strSoundProblem = strProblem;
    // The icon stays as it is (the new-mail mark too): only the tooltip changes.
    if (m_tray.IsAdded())
        ShowTrayIcon(m_tray.IconRes());
}

void CCheckerDlg::OnCheckOutcome(const CCheckOutcome& outcome, bool bManual)
{
    m_lastOutcome = outcome;
    m_bManualCheck = bManual;
    // Written before any question about the certificate opens.
    if (outcome.eStatus == ECheckStatus::Tls || outcome.eStatus == ECheckStatus::Injected)
        CTrace::Write("tls", "error " + CheckStatusText(outcome));
    if (outcome.bConnected)
        m_bGotMessages = FALSE;
    if (outcome.HasResult())
        OnCheckResult();
    OnSessionClosed();
}

void CCheckerDlg::OnCheckResult()
{
    const int nMessages = m_lastOutcome.nMessages;
    if (nMessages > 0)
        m_bGotMessages = TRUE;
    OnCheckSucceeded();
    if (nMessages <= 0)
        return;
    const int nNew = m_lastOutcome.nNew;
    // An automatic check without new mail shows nothing.
    if (nNew == 0 && !m_bManualCheck)
        return;

    CNotice notice;
    if (nNew > 0)
    {
        // The icon marks it a second later; an icon away now (the form is
        // shown) comes back marked.
        m_nNewMailCheck = m_nCheckSerial;
        if (m_tray.IsAdded())
            SetTimer(TIMER_NEWMAIL_ICON, NEWMAIL_ICON_DELAY_MS);
        if (nNew == 1)
        {
            const CNewMessage newest = m_lastOutcome.vecNew.empty() ? CNewMessage() : m_lastOutcome.vecNew.front();
            notice.strText = FormatText(LoadString(IDS_NEW_MESSAGE_FROM), {m_notices.SenderLine(newest.strSender)}) +
                             "\n" + newest.strSubject;
        }
        else
        {
            notice.strText = LoadString(IDS_NEW_MESSAGES, nNew);
            notice.vecLines = NotifierListLines(nNew, notice.strText);
        }
    }
    else
    {
        notice.strText = LoadString(IDS_MESSAGE_COUNT, nMessages);
    }

    // "On new email": the sound goes with new mail only, not with the count
    // of a manual check that found nothing new.
    notice.eKind = nNew > 0 ? ENoticeKind::NewMail : ENoticeKind::Report;
    notice.times = {RESULT_APPEAR_MS, RESULT_STAY_MS, QUICK_SLIDE_MS};
    notice.bSound = m_form.bPlaySound && nNew > 0;
    m_notices.Show(notice);

    // "Start email client": new mail also opens the mail program. Opened as
    // the shell does it, without OpenMailTarget's first step, so that the
    // new-mail icon still comes up a second later.
    const std::string strMailProgram = m_record.strMailProgram;
    if (nNew > 0 && m_form.bStartMailClient && !strMailProgram.empty())
        CShellOpen::Open(strMailProgram);
}

std::vector<std::string> CCheckerDlg::NotifierListLines(int nNew, const std::string& strHeading)
{
    const std::vector<CNewMessage>& vecListed = m_lastOutcome.vecNew;
    const int nRoom = m_notices.ListRoom(strHeading);
    int nShown = std::min(static_cast<int>(vecListed.size()), nRoom);
    // "and N more" takes a line of its own.
    if (nShown < nNew && nShown + 1 > nRoom)
        nShown = nRoom - 1;
    std::vector<std::string> vecLines;
    if (nShown <= 0)
        return vecLines;
    for (int i = 0; i < nShown; ++i)
        vecLines.push_back(vecListed[static_cast<std::size_t>(i)].Line());
    if (nShown < nNew)
        vecLines.push_back(LoadString(IDS_AND_MORE, nNew - nShown));
    return vecLines;
}

void CCheckerDlg::OnSessionClosed()
{
    const std::string strStatus = CheckStatusText(m_lastOutcome);
    const bool bComplete = m_lastOutcome.IsOk();
    // A check that found messages tells its result, which may come after
    // this close: its close ("Session closed") is then not shown at all.
    const bool bResultTold = m_lastOutcome.HasResult();
    const CCertificateReport report = m_lastOutcome.certificate;
    if (!m_bGotMessages && m_bManualCheck && !bResultTold && m_lastOutcome.bCertificateProblem)
    {
        // Asked once the session's report is over: the question runs a modal
        // loop of its own.
        QTimer::singleShot(0, this, [this, report, strStatus] { AskToTrust(report, strStatus); });
    }
    else if (!m_bGotMessages && m_bManualCheck && !bResultTold)
    {
        ReportCloseStatus(strStatus);
    }
    if (bComplete)
        OnCheckSucceeded();
    else
        OnCheckFailed(strStatus);
}

void CCheckerDlg::ReportCloseStatus(const std::string& strStatus)
{
    if (!IsInBackground())
    {
        PointTipAt(IDC_CHECK_NOW, strStatus);
    }
    else
    {
        ShowStatusNotice(strStatus, {QUICK_SLIDE_MS, CLOSE_STAY_MS, QUICK_SLIDE_MS});
    }
}

void CCheckerDlg::ShowStatusNotice(const std::string& strText, const CNoticeTimes& times)
{
    CNotice notice;
    notice.eKind = ENoticeKind::Closed;
    notice.strText = strText;
    notice.times = times;
    m_notices.Show(notice);
}

void CCheckerDlg::AskToTrust(const CCertificateReport& report, const std::string& strStatus)
{
    if (m_bAskingTrust || report.strSha256.empty())
    {
        ReportCloseStatus(strStatus);
        return;
    }
    m_bAskingTrust = true;
    CTrustDlg dlgTrust(report);
    const int nAnswer = dlgTrust.DoModal();
    m_bAskingTrust = false;
    if (nAnswer != IDOK)
    {
        ReportCloseStatus(strStatus);
        return;
    }
    // The server of the check asked about: the form cannot change while the
    // question is open.
    CSettingsStore::SetPinnedCertificate(m_record.account.strServer, report.strSha256);
    StartCheck(true);
}

void CCheckerDlg::OpenMailTarget(const std::string& strTarget)
{
    KillTimer(TIMER_NEWMAIL_ICON);
    m_nNewMailCheck = 0;
    // The outcome is not told: a target that does not open simply does not.
    CShellOpen::Open(strTarget);
}

LRESULT CCheckerDlg::OnNotifierClicked(WPARAM, LPARAM)
{
    // A notice of the program's own is no news of mail.
    if (m_notices.IsProgramNoticeShown())
        return 0;
    KillTimer(TIMER_NEWMAIL_ICON);
    m_nNewMailCheck = 0;
    const std::string strMailProgram = m_record.strMailProgram;
    if (!strMailProgram.empty())
        OpenMailTarget(strMailProgram);
    else
        OpenDesktopMailProgram();
    return 0;
}

void CCheckerDlg::OnOpenMail()
{
    // Without a mail program of its own the desktop's is started; with
    // neither, the form shows where to choose one.
    const std::string strMailProgram = m_record.strMailProgram;
    if (!strMailProgram.empty())
        OpenMailTarget(strMailProgram);
    else if (!OpenDesktopMailProgram())
        OnOptions();
}

void CCheckerDlg::OnShowAgain()
{
    KillTimer(TIMER_NEWMAIL_ICON);
    m_notices.ShowAgain({QUICK_SLIDE_MS, AGAIN_STAY_MS, QUICK_SLIDE_MS});
}

void CCheckerDlg::OnUseDesktopNotifications(bool bUse)
{
    m_record.nDesktopNotify = bUse ? 1 : 0;
    m_settingsStore.Save(m_record);
}
