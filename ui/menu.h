#pragma once
// Menus as resources. A handler that changes menu states loads a fresh copy
// of the resource, sets the items it names, and installs that copy; items it
// does not name keep their resource state.
#include <string>
#include <vector>

namespace ui {

struct MenuItem {
    int id;
    std::string text;
    bool grayed;
};

struct MenuResource {
    int id;                       // 129
    std::vector<MenuItem> items;  // a bar of commands
};

class CMenu {
public:
    static CMenu Load(const MenuResource& resource);  // a fresh copy
    void EnableItem(int id, bool enabled);           // enabled or grayed
    bool IsGrayed(int id) const;
    const std::vector<MenuItem>& Items() const { return m_items; }

private:
    std::vector<MenuItem> m_items;
};

} // namespace ui
