#pragma once
// Menus as resources. A handler that changes menu states loads a fresh copy
// of the resource, sets the items it names, and installs that copy; items it
// does not name keep their resource state.
//
// A menu bar holds commands and popups; a popup (id 0) holds commands of its
// own. Commands are named by id wherever they sit: enabling, graying and
// choosing a command inside a popup work as for one on the bar.
#include <string>
#include <vector>

namespace ui {

struct MenuItem {
    int id;                        // command id; 0 for a popup
    std::string text;
    bool grayed;
    std::vector<MenuItem> popup = {};  // a popup's commands; empty for a command
};

// A popup of the bar, with its commands.
MenuItem MenuPopup(std::string text, std::vector<MenuItem> items);

struct MenuResource {
    int id;                       // 129
    std::vector<MenuItem> items;  // the bar: commands and popups
};

class CMenu {
public:
    static CMenu Load(const MenuResource& resource);  // a fresh copy
    void EnableItem(int id, bool enabled);           // enabled or grayed, in a popup too
    bool IsGrayed(int id) const;
    const std::vector<MenuItem>& Items() const { return m_items; }

private:
    std::vector<MenuItem> m_items;
};

} // namespace ui
