#include "platform/CTrayIcon.h"
#include "uitext/UiText.h"

#include "core/CTrace.h"
#include "desktop/CTrayMonitor.h"
#include "platform/CWindowMessage.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QString>
#include <QTextDocument>

namespace
{
std::optional<bool> s_bTrayForTest;
}

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() = default;

bool CTrayIcon::IsTrayAvailable()
{
    if (s_bTrayForTest.has_value())
        return *s_bTrayForTest;
    // Qt is asked only once a tray is there: it decides at its first
    // question whether its icons go to a StatusNotifierItem host and keeps
    // that answer for the run, so a question asked before the panel came up
    // would shut out the host that comes later.
    if (!CTrayMonitor::IsXEmbedTrayOwned() && !CTrayMonitor::IsStatusNotifierHost())
        return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::SetTrayAvailableForTest(std::optional<bool> bAvailable)
{
    s_bTrayForTest = bAvailable;
}

void CTrayIcon::Apply(const CTrayIconData& data)
{
    m_data = data;
    if (m_pIcon)
    {
        m_pIcon->setIcon(data.icon);
        // The tip is plain text (it quotes senders and subjects): a text that
        // the tray would take for markup is given to it escaped.
        const QString strTip = ToUiText(data.strTip);
        m_pIcon->setToolTip(Qt::mightBeRichText(strTip) ? Qt::convertFromPlainText(strTip, Qt::WhiteSpaceNormal)
                                                        : strTip);
    }
}

bool CTrayIcon::Add(const CTrayIconData& data)
{
    if (m_bAdded)
        return Modify(data);
    if (!IsTrayAvailable())
        return false;
    if (!s_bTrayForTest.has_value())
    {
        m_pIcon = std::make_unique<QSystemTrayIcon>();
        QObject::connect(m_pIcon.get(), &QSystemTrayIcon::activated, this,
                         [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
        // A StatusNotifierItem host shows the menu itself, from the copy Qt
        // exports over D-Bus; its right click then comes as no press of ours.
        m_bMenuExported = data.pMenu != nullptr && CTrayMonitor::IsStatusNotifierHost();
        if (m_bMenuExported)
            m_pIcon->setContextMenu(data.pMenu);
    }
    Apply(data);
    if (m_pIcon)
        m_pIcon->show();
    m_bAdded = true;
    CTrace::Write("tray", "add " + std::to_string(data.nIconRes));
    return true;
}

bool CTrayIcon::Modify(const CTrayIconData& data)
{
    if (!m_bAdded)
        return false;
    Apply(data);
    CTrace::Write("tray", "modify " + std::to_string(data.nIconRes));
    return true;
}

bool CTrayIcon::Delete()
{
    if (!m_bAdded)
        return false;
    m_bAdded = false;
    // Destroyed rather than hidden: a hidden XEmbed icon keeps its dock slot
    // on some trays.
    m_pIcon.reset();
    CTrace::Write("tray", "delete");
    return true;
}

void CTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The tray reports a left press as Trigger, a right press as Context and
    // the second press of a double-click as DoubleClick; the window gets them
    // as the mouse messages a notification icon posts.
    unsigned nMouse = 0;
    switch (reason)
    {
    case QSystemTrayIcon::Trigger: nMouse = WM_LBUTTONDOWN; break;
    case QSystemTrayIcon::Context:
        if (m_bMenuExported)
            return;
        nMouse = WM_RBUTTONDOWN;
        break;
    case QSystemTrayIcon::DoubleClick: nMouse = WM_LBUTTONDBLCLK; break;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown: return;
    }
    PostWindowMessage(m_data.pWindow, m_data.nCallbackMessage, m_data.nId,
                      static_cast<std::intptr_t>(nMouse));
}
