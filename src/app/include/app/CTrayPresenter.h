// The window's tray icon: the icon in the tray, the record it was last shown
// with, the icons loaded for it, the menu it carries, and the tooltip that
// tells how the checks went.
#pragma once

#include "platform/CTrayIcon.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <map>
#include <string>
#include <vector>

// What the tray tells of the checks, as the window knows it.
struct CTrayState
{
    // The counts of the last check that reached its answer (-1 before the
    // first one).
    int nMessages = -1;
    int nNew = 0;
    // "Sender — Subject" of the last check's new messages, the newest first.
    std::vector<std::string> vecNewMailLines;
    // The time ("HH:mm") of the last check that succeeded; the reason of the
    // last one that failed.
    std::string strLastCheckTime;
    bool bLastCheckFailed = false;
    std::string strLastError;
    // Why the last new-mail sound was not heard; empty when it was.
    std::string strSoundProblem;
    // A check runs now, for this account (may be empty).
    bool bChecking = false;
    std::string strCheckingAccount;
    // New mail of the last check is not opened yet.
    bool bNewMailMarked = false;
};

class CTrayPresenter
{
    // Its texts are the window's, and keep their translations under its name.
    Q_DECLARE_TR_FUNCTIONS(CCheckerDlg)

public:
    // pWindow receives the icon's callback message (WM_TRAY_NOTIFY).
    explicit CTrayPresenter(QObject* pWindow);
    CTrayPresenter(const CTrayPresenter&) = delete;
    CTrayPresenter& operator=(const CTrayPresenter&) = delete;

    // The menu the icon carries (not owned); set before the icon is added.
    void SetMenu(QMenu* pMenu) { m_pMenu = pMenu; }
    QMenu* Menu() const { return m_pMenu; }

    // Into the tray with icon nIconRes and strTip; false when the tray
    // refuses it.
    bool Add(unsigned nIconRes, const std::string& strTip);
    void Remove();
    // Puts the icon and tip into the record, and shows them when the icon
    // is in the tray.
    void Show(unsigned nIconRes, const std::string& strTip);
    bool IsAdded() const { return m_bAdded; }
    // The icon the record holds now.
    unsigned IconRes() const { return m_nid.nIconRes; }
    // The record the icon was last shown with: icon, tooltip, callback.
    const CTrayIconData& Record() const { return m_nid; }

    // The icon that stands for the last check: 140 after a failure, 139
    // after new mail not opened yet, else 133.
    static unsigned IconResOf(const CTrayState& state);
    // The tooltip: "Velmora — N messages, M new", then the time of the last
    // check or why it failed ("Checking ACCOUNT…" while one runs), why the
    // last sound was not heard, then the lines of the last new mail.
    static std::string TipText(const CTrayState& state);

private:
    void SetRecord(unsigned nIconRes, const std::string& strTip);

    CTrayIconData m_nid;
    bool m_bAdded = false;
    QMenu* m_pMenu = nullptr;
    // The tray's icons, loaded once each: the tray draws an icon through the
    // global pixmap cache under keys of that icon's own pixmaps, so an icon
    // loaded again at every change would leave one more entry each time.
    std::map<unsigned, QIcon> m_icons;
    // The shell's side of m_nid: the icon as shown in the tray.
    CTrayIcon m_trayIcon;
};
