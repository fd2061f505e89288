// A menu loaded from a menu template: one QMenu per popup, each command an
// action whose object name and data are its command id.
#pragma once

#include "platform/CDialogTemplate.h"

#include <QMenu>
#include <functional>
#include <memory>
#include <vector>

class CMenu
{
public:
    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Builds the popups of the template, replacing any loaded before.
    // fnOnCommand receives the command id of every item chosen.
    void LoadMenu(const CMenuTemplate& menuTemplate, std::function<void(unsigned)> fnOnCommand);
    // The popup at nPos, or null.
    QMenu* GetSubMenu(int nPos) const;
    int GetMenuItemCount() const { return static_cast<int>(m_popups.size()); }

private:
    // Empties each popup before it goes: the actions leave while their menu
    // lives, and the platform's copy of each item (the menu a tray exports
    // over D-Bus) goes with them; a menu destroyed with its actions still in
    // it leaves those copies behind.
    void Unload();

    std::vector<std::unique_ptr<QMenu>> m_popups;
};
