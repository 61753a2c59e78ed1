#include "testforms.h"

namespace uitest {

using ui::ItemKind;

namespace {
ui::FormItem Item(ItemKind kind, int id, const char* text, int x, int y, int cx, int cy)
{
    return {kind, id, text, x, y, cx, cy, false, {}, {}};
}
} // namespace

std::vector<uint8_t> InitRecord(uint32_t version)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : {0u, version, 291u, 291u, 0u}) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
    return bytes;
}

ui::Form SampleForm(const std::string& hostedClassId)
{
    ui::Form form{900, "Sample", 226, 150, "Small Fonts", 7,
                  ui::kStyleCaption | ui::kStyleSystemMenu | ui::kStyleMinimizeBox, 0, {}};
    form.items = {
        Item(ItemKind::GroupBox, -1, "", 5, 5, 216, 30),
        Item(ItemKind::GroupBox, 10, "Framing", 10, 8, 95, 23),
        Item(ItemKind::RadioButton, 11, "Auto", 15, 19, 45, 9),
        Item(ItemKind::RadioButton, 12, "Manual", 64, 19, 40, 9),
        Item(ItemKind::GroupBox, 20, "Frame Code", 113, 38, 95, 77),
        Item(ItemKind::RadioButton, 21, "ETI/NA", 117, 49, 37, 8),
        Item(ItemKind::RadioButton, 22, "STI/NA", 117, 60, 37, 8),
        Item(ItemKind::RadioButton, 23, "ETI/NI", 117, 70, 37, 8),
        Item(ItemKind::RadioButton, 24, "STI/NI", 117, 81, 37, 8),
        Item(ItemKind::RadioButton, 25, "Unframed", 117, 92, 44, 8),
        Item(ItemKind::RadioButton, 26, "G.704", 117, 103, 37, 8),
        Item(ItemKind::Label, 30, "Lower Threshold", 15, 40, 80, 8),
        Item(ItemKind::Trackbar, 31, "", 13, 50, 83, 11),
        Item(ItemKind::Label, 32, "Upper Threshold", 15, 64, 80, 8),
        Item(ItemKind::Trackbar, 33, "", 13, 74, 83, 11),
        Item(ItemKind::Label, 40, "first line\r\nsecond line", 15, 90, 90, 20),
        Item(ItemKind::PushButton, 50, "Apply", 15, 118, 50, 14),
        Item(ItemKind::Label, -1, "LED", 140, 124, 20, 8),
        {ItemKind::Hosted, 300, "", 165, 124, 7, 7, false, hostedClassId, InitRecord()},
    };
    return form;
}

ui::Form MainForm()
{
    ui::Form form{135, "Main", 200, 100, "MS Shell Dlg", 8,
                  ui::kStyleCaption | ui::kStyleSystemMenu | ui::kStyleMinimizeBox
                      | ui::kStyleMaximizeBox,
                  129, {}};
    form.items = {
        Item(ItemKind::DefaultPushButton, 1001, "Open", 7, 7, 50, 16),
        Item(ItemKind::Label, 1002, "Status", 66, 12, 22, 8),
        Item(ItemKind::PushButton, 1010, "Other", 7, 30, 50, 16),
        Item(ItemKind::Icon, -1, "", 11, 60, 20, 20),
    };
    return form;
}

} // namespace uitest
