// The tray icon of the main window and the tooltip that tells the checks.
#include "app/CTrayPresenter.h"
#include "uitext/UiText.h"

#include "platform/CResource.h"
#include "platform/CWindowMessage.h"
#include "res/CStringTable.h"
#include "res/resource.h"

#include <QString>
#include <QStringList>

namespace
{
constexpr unsigned TRAY_ICON_ID = 1;
// Characters of one tooltip line; a longer one is cut with "…".
constexpr int TIP_LINE_CHARS = 72;

QString CutLine(QString strLine)
{
    strLine.replace(u'\n', u' ');
    if (strLine.size() <= TIP_LINE_CHARS)
        return strLine;
    // Never between the two halves of a surrogate pair.
    qsizetype nCut = TIP_LINE_CHARS - 1;
    // With 100 characters nCut is 71, and the ellipsis makes 72. If the character at index 70 is a
    // high surrogate, nCut drops to 70 and the line has 71.
    if (strLine.at(nCut - 1).isHighSurrogate())
        --nCut;
    return strLine.left(nCut) + QChar(0x2026);
}
}  // namespace

CTrayPresenter::CTrayPresenter(QObject* pWindow)
{
    m_nid.pWindow = pWindow;
    m_nid.nId = TRAY_ICON_ID;
    m_nid.nCallbackMessage = WM_TRAY_NOTIFY;
}

bool CTrayPresenter::Add(unsigned nIconRes, const std::string& strTip)
{
    // The menu enters the record only here; Show leaves it as it was at the last Add.
    m_nid.pMenu = m_pMenu;
    SetRecord(nIconRes, strTip);
    // After a failed Add, Show changes the record alone and Remove does nothing.
    m_bAdded = m_trayIcon.Add(m_nid);
    return m_bAdded;
}

void CTrayPresenter::Remove()
{
    if (!m_bAdded)
        return;
    m_trayIcon.Delete();
    m_bAdded = false;
}

void CTrayPresenter::Show(unsigned nIconRes, const std::string& strTip)
{
    SetRecord(nIconRes, strTip);
    if (m_bAdded)
        m_trayIcon.Modify(m_nid);
}

void CTrayPresenter::SetRecord(unsigned nIconRes, const std::string& strTip)
{
    m_nid.nIconRes = nIconRes;
    m_nid.strTip = strTip;
    // Each icon is loaded from the resources once and kept, as the same few come back with every
    // change of state.
    auto it = m_icons.find(nIconRes);
    if (it == m_icons.end())
        it = m_icons.emplace(nIconRes, CResource::LoadIcon(nIconRes)).first;
    m_nid.icon = it->second;
}

unsigned CTrayPresenter::IconResOf(const CTrayState& state)
{
    // A failed check hides the new-mail icon, even while new mail is marked.
    if (state.bLastCheckFailed)
        return IDI_TRAY_ERROR;
    return state.bNewMailMarked ? IDI_TRAY_NEWMAIL : IDI_TRAY_NORMAL;
}

std::string CTrayPresenter::TipText(const CTrayState& state)
{
    QStringList lines;
    // A negative count means that no number of messages can be told; zero is a real count and
    // gives "0 messages".
    if (state.nMessages < 0)
    {
        lines << ToUiText(LoadString(IDS_TRAY_TIP));
    }
    else
    {
        // One message has a text of its own, since without a translation "%n messages" would read
        // "1 messages".
        const QString strMessages =
            state.nMessages == 1 ? tr("1 message") : tr("%n messages", nullptr, state.nMessages);
        lines << tr("Velmora \u2014 %1, %2").arg(strMessages, tr("%n new", nullptr, state.nNew));
    }
    // While a check runs it says so, in place of how the last one went.
    if (state.bChecking)
        lines << CutLine(state.strCheckingAccount.empty() ? tr("Checking\u2026")
                                                          : tr("Checking %1\u2026").arg(ToUiText(state.strCheckingAccount)));
    else if (state.bLastCheckFailed)
        lines << CutLine(tr("Last check failed: %1").arg(ToUiText(state.strLastError)));
    else if (!state.strLastCheckTime.empty())
        lines << tr("Last check: %1").arg(ToUiText(state.strLastCheckTime));
    // Independent of the checks, so it can stand below any of the lines above.
    if (!state.strSoundProblem.empty())
        lines << ToUiText(state.strSoundProblem);
    // The mail lines count only while nNew is above zero; lines left in the state after that are
    // not shown. Each is cut on its own, so a long subject cannot push out the next, and a line
    // break inside one cannot pass for another entry.
    if (state.nNew > 0)
        for (const std::string& strLine : state.vecNewMailLines)
            lines << CutLine(ToUiText(strLine));
    return FromUiText(lines.join(u'\n'));
}
