// The notification-area (tray) icon of one window, over QSystemTrayIcon: add,
// modify and delete as the shell offers them; mouse presses on the icon are
// posted to the window as its callback message with the mouse message in lParam.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>
#include <string>

// What the window tells the shell about its icon (the notification-icon record).
struct CTrayIconData
{
    QObject* pWindow = nullptr;     // receives the callback message
    unsigned nId = 0;               // icon id, posted in wParam
    unsigned nCallbackMessage = 0;  // posted with WM_LBUTTONDOWN, WM_RBUTTONDOWN, ... in lParam
    unsigned nIconRes = 0;          // icon resource number (shown in the trace)
    QIcon icon;
    std::string strTip;
    // The icon's menu, exported to a StatusNotifierItem host (not owned).
    QMenu* pMenu = nullptr;
};

class CTrayIcon : public QObject
{
public:
    CTrayIcon();
    ~CTrayIcon() override;
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // NIM_ADD. False when no tray is available: the shell refuses the icon.
    // Adding an icon that is shown already only modifies it.
    bool Add(const CTrayIconData& data);
    // NIM_MODIFY: shows the record's icon and tip. False when the icon is not shown.
    bool Modify(const CTrayIconData& data);
    // NIM_DELETE. False when the icon is not shown.
    bool Delete();

    // True when the desktop offers a tray now.
    static bool IsTrayAvailable();
    bool IsMenuExported() const { return m_bMenuExported; }
    // Test hook: pretend that a tray is (true) or is not (false) available;
    // std::nullopt asks the desktop again. A pretended tray shows nothing.
    static void SetTrayAvailableForTest(std::optional<bool> bAvailable);

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    void Apply(const CTrayIconData& data);

    bool m_bAdded = false;
    bool m_bMenuExported = false;  // the host shows data.pMenu itself
    CTrayIconData m_data;
    std::unique_ptr<QSystemTrayIcon> m_pIcon;  // null for a pretended tray
};
