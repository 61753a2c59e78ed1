#pragma once
// Dialog forms as data: a form is a table of items with positions and sizes
// in dialog units, written once per dialog; per-program differences are data
// too (a different table, or a few items added or moved).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ui {

enum class ItemKind {
    GroupBox,          // frame with optional title
    Label,             // static text
    PushButton,
    DefaultPushButton, // pressed by Enter
    RadioButton,       // exclusive within its group (see groupStart)
    Trackbar,          // horizontal, no ticks, range 0..100
    Icon,              // the program icon
    Hosted,            // an embeddable control created by class id
};

struct FormItem {
    ItemKind kind;
    int id;            // -1 for items without an id
    std::string text;  // caption, label or initial text
    int x, y, cx, cy;  // dialog units
    bool groupStart = false;     // a radio button that starts a new group
    std::string classId;         // Hosted: "{3F6A82E3-...}"
    std::vector<uint8_t> init;   // Hosted: initialisation record
};

// One item without a class id: a frame, a label, a button, a trackbar.
inline FormItem MakeItem(ItemKind kind, int id, std::string text, int x, int y, int cx, int cy)
{
    return FormItem{kind, id, std::move(text), x, y, cx, cy, false, {}, {}};
}

enum FormStyle : uint32_t {
    kStyleCaption     = 0x01,
    kStyleSystemMenu  = 0x02,
    kStyleMinimizeBox = 0x04,
    kStyleMaximizeBox = 0x08,
    kStyleVisible     = 0x10,
    kStyleTaskbar     = 0x20,  // shown in the task bar
    kStyleModalFrame  = 0x40,
};

struct Form {
    int id;
    std::string caption;
    int cx, cy;                 // dialog units
    std::string fontName;       // "MS Shell Dlg", "Small Fonts": mapped to the system UI font
    int pointSize;
    uint32_t style;
    int menuId = 0;             // 0: no menu
    std::vector<FormItem> items;

    const FormItem* Find(int itemId) const;
    FormItem* Find(int itemId);
};

} // namespace ui
