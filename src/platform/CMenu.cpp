#include "platform/CMenu.h"
#include "uitext/UiText.h"

#include "platform/CDialog.h"

#include <QAction>

CMenu::~CMenu()
{
    Unload();
}

void CMenu::Unload()
{
    for (const auto& pMenu : m_popups)
        pMenu->clear();
    m_popups.clear();
}

void CMenu::LoadMenu(const CMenuTemplate& menuTemplate, std::function<void(unsigned)> fnOnCommand)
{
    Unload();
    for (const CMenuPopupTemplate& popup : menuTemplate.popups)
    {
        auto pMenu = std::make_unique<QMenu>(TemplateText(menuTemplate.pszTextContext, popup.pszTitle));
        for (const CMenuItemTemplate& item : popup.items)
        {
            if (item.nId == 0)
            {
                pMenu->addSeparator();
                continue;
            }
            QAction* pAction = pMenu->addAction(TemplateText(menuTemplate.pszTextContext, item.pszText));
            pAction->setObjectName(QString::number(item.nId));
            pAction->setData(item.nId);
            QObject::connect(pAction, &QAction::triggered, pMenu.get(),
                             [fnOnCommand, nId = item.nId] {
                                 if (fnOnCommand)
                                     fnOnCommand(nId);
                             });
        }
        m_popups.push_back(std::move(pMenu));
    }
}

QMenu* CMenu::GetSubMenu(int nPos) const
{
    if (nPos < 0 || nPos >= static_cast<int>(m_popups.size()))
        return nullptr;
    return m_popups[static_cast<std::size_t>(nPos)].get();
}
