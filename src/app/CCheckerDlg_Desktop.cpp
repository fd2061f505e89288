// What the main window does for a desktop user beyond the form and the
// checks: the close box that leaves the program running, the program's own
// notices, and the desktop's default mail program.
#include "app/CCheckerDlg.h"
#include "uitext/UiText.h"

#include "core/CTrace.h"
#include "desktop/CDesktopMailProgram.h"
#include "res/resource.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>

void CCheckerDlg::closeEvent(QCloseEvent* pEvent)
{
    if (!m_bEnding && OnCloseBox())
    {
        pEvent->ignore();
        return;
    }
    // The dialog's own close: the cancel command, which ends the program.
    CDialog::closeEvent(pEvent);
}

bool CCheckerDlg::OnCloseBox()
{
    // As "OK" moves the window, but the form is neither validated nor stored:
    // what it holds is stored by "OK", "Exit" or a check, as before.
    if (!MoveToBackground(true))
        return false;
    CTrace::Write("close", m_tray.IsAdded() ? "into the tray" : "minimized");
    if (m_record.bCloseNoticeShown)
        return true;
    const QString strNotice = m_tray.IsAdded()
                                  ? tr("Velmora keeps running in the tray. Use Exit to quit.")
                                  : tr("Velmora keeps running in the task list. Use Exit to quit.");
    m_notices.ShowProgramNotice(FromUiText(strNotice), PROGRAM_NOTICE_STAY_MS);
    // Stored alone: a file chosen since the form was last stored waits for
    // the form.
    m_record.bCloseNoticeShown = true;
    CSettingsRecord stored = m_settingsStore.Stored();
    stored.bCloseNoticeShown = true;
    m_settingsStore.Save(stored);
    return true;
}

bool CCheckerDlg::OpenDesktopMailProgram()
{
    KillTimer(TIMER_NEWMAIL_ICON);
    const auto entry = CDesktopMailProgram::Find();
    if (!entry)
    {
        CTrace::Write("desktop", "no mail program");
        return false;
    }
    m_nNewMailCheck = 0;
    CTrace::Write("open", "desktop " + FromUiText(entry->strId));
    if (CDesktopMailProgram::Start(*entry))
        return true;
    CTrace::Write("open", "failed " + FromUiText(entry->strPath));
    return false;
}

void CCheckerDlg::ShowMailProgram()
{
    auto* pLabel = GetDlgItemAs<QLabel>(IDC_MAIL_CLIENT_PATH);
    if (pLabel == nullptr)
        return;
    const QString strChosen = ToUiText(m_record.strMailProgram);
    QString strShown;
    if (!strChosen.isEmpty())
    {
        strShown = strChosen;
    }
    else if (const auto entry = CDesktopMailProgram::Find())
    {
        strShown = tr("Desktop default: %1").arg(entry->strName.isEmpty() ? entry->strId : entry->strName);
    }
    else
    {
        strShown = tr("No email client chosen");
    }
    // One line: a long path loses its middle, and the whole is its tooltip.
    pLabel->setWordWrap(false);
    pLabel->setText(QFontMetrics(pLabel->font()).elidedText(strShown, Qt::ElideMiddle, pLabel->width()));
    pLabel->setToolTip(strShown);
}
