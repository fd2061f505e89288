// How the tray tells the checks: the normal or the error icon, the tooltip
// with the counts and the time of the last check or why it failed (or that a
// check runs), and the notice after automatic checks that keep failing.
#include "app/CCheckerDlg.h"
#include "uitext/UiText.h"

#include "res/CStringTable.h"
#include "core/CTrace.h"
#include "res/resource.h"

#include <QString>
#include <QTime>

namespace
{
// A run of failed automatic checks this long is told in the notifier, once.
constexpr int FAILURES_TOLD = 3;
constexpr std::uint32_t FAILURE_APPEAR_MS = 200;
constexpr std::uint32_t FAILURE_STAY_MS = 6000;
constexpr std::uint32_t FAILURE_VANISH_MS = 200;
// Characters of one tooltip line; a longer one is cut with "…".
constexpr int TIP_LINE_CHARS = 72;

QString CutLine(QString strLine)
{
    strLine.replace(u'\n', u' ');
    if (strLine.size() <= TIP_LINE_CHARS)
        return strLine;
    // Never between the two halves of a surrogate pair.
    qsizetype nCut = TIP_LINE_CHARS - 1;
    if (strLine.at(nCut - 1).isHighSurrogate())
        --nCut;
    return strLine.left(nCut) + QChar(0x2026);
}
}  // namespace

unsigned CCheckerDlg::StatusIconRes() const
{
    if (m_bLastCheckFailed)
        return IDI_TRAY_ERROR;
    return m_nNewMailCheck != 0 && m_nNewMailCheck == m_nCheckSerial ? IDI_TRAY_NEWMAIL : IDI_TRAY_NORMAL;
}

void CCheckerDlg::ForgetOtherMailbox()
{
    const std::string strMailbox = m_strServer + '\n' + m_strAccount;
    if (strMailbox == m_strStatusMailbox)
        return;
    m_strStatusMailbox = strMailbox;
    m_nLastMessages = -1;
    m_nLastNew = 0;
    m_newMailLines.clear();
    m_strLastCheckTime.clear();
    m_bLastCheckFailed = false;
    m_strLastError.clear();
    m_nFailedInRow = 0;
    m_nNewMailCheck = 0;
}

void CCheckerDlg::OnCheckSucceeded()
{
    ForgetOtherMailbox();
    m_bLastCheckFailed = false;
    m_strLastError.clear();
    m_nFailedInRow = 0;
    m_nLastMessages = m_lastOutcome.nMessages > 0 ? m_lastOutcome.nMessages : 0;
    m_nLastNew = m_lastOutcome.nNew;
    m_newMailLines = m_nLastNew > 0 ? NewMailLines() : std::vector<std::string>();
    m_strLastCheckTime = FromUiText(QTime::currentTime().toString(QStringLiteral("HH:mm")));
    ShowTrayIcon(IDI_TRAY_NORMAL);
}

void CCheckerDlg::OnCheckFailed(const std::string& strReason)
{
    // A check is told once, however many close reports it gives.
    const bool bCounted = m_nFailureCheck == m_nCheckSerial;
    m_nFailureCheck = m_nCheckSerial;
    ForgetOtherMailbox();
    m_bLastCheckFailed = true;
    m_strLastError = strReason;
    CTrace::Write("check", "failed " + strReason);
    ShowTrayIcon(IDI_TRAY_ERROR);
    if (bCounted || m_bManualCheck)
        return;
    if (++m_nFailedInRow != FAILURES_TOLD)
        return;
    m_strNotifyText = FromUiText(tr("Velmora could not check mail: %1").arg(ToUiText(strReason)));
    m_vecNotifyLines.clear();
    m_nLastNoticeKind = NOTICE_CLOSED;
    PopupNote(FAILURE_APPEAR_MS, FAILURE_STAY_MS, FAILURE_VANISH_MS);
}

void CCheckerDlg::OnCheckStarted()
{
    // The icon stays as the last check left it (the new-mail icon
    // included) until this one ends.
    if (!m_bTrayIconAdded)
        return;
    m_nid.strTip = TrayTipText();
    m_trayIcon.Modify(m_nid);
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
    QStringList lines;
    if (m_nLastMessages < 0)
    {
        lines << ToUiText(LoadString(IDS_TRAY_TIP));
    }
    else
    {
        const QString strMessages =
            m_nLastMessages == 1 ? tr("1 message") : tr("%n messages", nullptr, m_nLastMessages);
        lines << tr("Velmora \u2014 %1, %2").arg(strMessages, tr("%n new", nullptr, m_nLastNew));
    }
    // While a check runs it says so, in place of how the last one went.
    if (m_checker.State() == CMailChecker::EState::Running)
        lines << CutLine(m_checker.Account().empty() ? tr("Checking\u2026")
                                                     : tr("Checking %1\u2026").arg(ToUiText(m_checker.Account())));
    else if (m_bLastCheckFailed)
        lines << CutLine(tr("Last check failed: %1").arg(ToUiText(m_strLastError)));
    else if (!m_strLastCheckTime.empty())
        lines << tr("Last check: %1").arg(ToUiText(m_strLastCheckTime));
    if (!m_strSoundProblem.empty())
        lines << ToUiText(m_strSoundProblem);
    if (m_nLastNew > 0)
        for (const std::string& strLine : m_newMailLines)
            lines << CutLine(ToUiText(strLine));
    return FromUiText(lines.join(u'\n'));
}
