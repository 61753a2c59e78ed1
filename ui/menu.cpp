#include "ui/menu.h"

namespace ui {

namespace {

// The command with this id, on the bar or in a popup; null if none.
template <typename Items>
auto FindCommand(Items& items, int id) -> decltype(&items[0])
{
    for (auto& item : items) {
        if (item.id == 0) {
            if (auto* inner = FindCommand(item.popup, id))
                return inner;
        } else if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

MenuItem MenuPopup(std::string text, std::vector<MenuItem> items)
{
    return MenuItem{0, std::move(text), false, std::move(items)};
}

CMenu CMenu::Load(const MenuResource& resource)
{
    CMenu menu;
    menu.m_items = resource.items;
    return menu;
}

void CMenu::EnableItem(int id, bool enabled)
{
    if (id == 0)
        return;  // popups are not commands
    if (MenuItem* item = FindCommand(m_items, id))
        item->grayed = !enabled;
}

bool CMenu::IsGrayed(int id) const
{
    if (id == 0)
        return true;
    if (const MenuItem* item = FindCommand(m_items, id))
        return item->grayed;
    return true;  // a command the menu does not hold cannot be chosen
}

} // namespace ui
