#include "ui/menu.h"

namespace ui {

CMenu CMenu::Load(const MenuResource& resource)
{
    CMenu menu;
    menu.m_items = resource.items;
    return menu;
}

void CMenu::EnableItem(int id, bool enabled)
{
    for (MenuItem& item : m_items) {
        if (item.id == id)
            item.grayed = !enabled;
    }
}

bool CMenu::IsGrayed(int id) const
{
    for (const MenuItem& item : m_items) {
        if (item.id == id)
            return item.grayed;
    }
    return true;  // a command the menu does not hold cannot be chosen
}

} // namespace ui
