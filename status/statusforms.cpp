// Forms 101, 131 and 100. Label widths the forms leave open are taken as four
// dialog units per character, the toolkit's average character width.
#include "status/statusforms.h"

#include "status/lightctrl1.h"
#include "status/statusids.h"

#include <cstring>

namespace status {

namespace {

using ui::Form;
using ui::FormItem;
using ui::ItemKind;
using ui::MakeItem;

FormItem Frame(int id, const char* title, int x, int y, int cx, int cy)
{
    return MakeItem(ItemKind::GroupBox, id, title, x, y, cx, cy);
}

FormItem Label(int id, const char* text, int x, int y, int cx = 0)
{
    if (cx == 0)
        cx = static_cast<int>(std::strlen(text)) * 4;
    return MakeItem(ItemKind::Label, id, text, x, y, cx, 8);
}

FormItem Led(int id, int x, int y)
{
    FormItem item = MakeItem(ItemKind::Hosted, id, "", x, y, 7, 7);
    item.classId = CLightctrl1::kClassId;
    item.init = LedInitRecord();
    return item;
}

void AppendLittleEndian(std::vector<uint8_t>& bytes, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// One row of a stream panel: a label and its LED.
struct PanelRow {
    const char* label;
    int labelX, labelY;
    int id;
    int x, y;
};

constexpr PanelRow kRowsA[] = {
    {"Trigger", 17, 55, IDC_LED_A_TRIGGER, 70, 55},
    {"Reset", 19, 66, IDC_LED_A_RESET, 70, 67},
    {"Full", 83, 55, IDC_LED_A_FULL, 119, 55},
    {"Half", 83, 63, IDC_LED_A_HALF, 119, 64},
    {"Empty", 81, 71, IDC_LED_A_EMPTY, 119, 73},
    {"Active", 17, 95, IDC_LED_A_ACTIVE, 66, 95},
    {"EtoE", 17, 103, IDC_LED_A_ETOE, 66, 104},
    {"Record", 16, 111, IDC_LED_A_RECORD, 66, 112},
    {"Int ck", 16, 121, IDC_LED_A_INTCLK, 65, 121},
    {"G704", 111, 95, IDC_LED_A_G704, 133, 96},
    {"F0", 111, 104, IDC_LED_A_F0, 133, 105},
    {"F1", 111, 113, IDC_LED_A_F1, 133, 114},
    {"O/P", 20, 136, IDC_LED_A_OUTPUT, 66, 136},
    {"High Z", 81, 135, IDC_LED_HIGHZ, 133, 136},
    {"Alarm", 81, 143, IDC_LED_A_ALARM, 133, 144},
    {"Signal", 19, 159, IDC_LED_A_SIGNAL, 67, 160},
    {"AIS", 19, 170, IDC_LED_A_AIS, 67, 171},
    {"Frame", 19, 180, IDC_LED_A_FRAME, 67, 180},
};

constexpr PanelRow kRowsB[] = {
    {"Trigger", 169, 55, IDC_LED_B_TRIGGER, 219, 56},
    {"Reset", 171, 66, IDC_LED_B_RESET, 219, 66},
    {"Full", 235, 55, IDC_LED_B_FULL, 271, 55},
    {"Half", 235, 63, IDC_LED_B_HALF, 271, 64},
    {"Empty", 233, 71, IDC_LED_B_EMPTY, 271, 72},
    {"Active", 169, 95, IDC_LED_B_ACTIVE, 218, 96},
    {"EtoE", 169, 103, IDC_LED_B_ETOE, 218, 104},
    {"Record", 169, 111, IDC_LED_B_RECORD, 218, 112},
    {"Int ck", 170, 119, IDC_LED_B_INTCLK, 218, 120},
    {"G.704", 263, 95, IDC_LED_B_G704, 286, 95},
    {"F0", 263, 105, IDC_LED_B_F0, 286, 105},
    {"F1", 264, 114, IDC_LED_B_F1, 286, 115},
    {"O/P", 169, 140, IDC_LED_B_OUTPUT, 218, 140},
    {"Signal", 171, 159, IDC_LED_B_SIGNAL, 219, 159},
    {"AIS", 171, 170, IDC_LED_B_AIS, 219, 170},
    {"Frame", 171, 180, IDC_LED_B_FRAME, 219, 181},
};

// VORNCommand's stream B "High Z".
constexpr PanelRow kRowHighZB = {"High Z", 233, 138, IDC_LED_B_HIGHZ, 285, 140};

void AppendPanel(std::vector<FormItem>& items, int x, const PanelRow* rows, size_t count)
{
    items.push_back(Frame(-1, "", x, 47, 134, 42));    // FIFO
    items.push_back(Frame(-1, "", x, 87, 134, 45));    // state
    items.push_back(Frame(-1, "", x, 130, 134, 22));   // output
    items.push_back(Frame(-1, "", x, 151, 134, 42));   // line
    for (size_t i = 0; i < count; ++i) {
        items.push_back(Label(-1, rows[i].label, rows[i].labelX, rows[i].labelY));
        items.push_back(Led(rows[i].id, rows[i].x, rows[i].y));
    }
}

} // namespace

const std::vector<uint8_t>& LedInitRecord()
{
    static const std::vector<uint8_t> record = [] {
        std::vector<uint8_t> bytes;
        AppendLittleEndian(bytes, 0);            // zero word
        AppendLittleEndian(bytes, 0x00010000);   // persistence version 1.0
        AppendLittleEndian(bytes, 291);          // extent x, 0.01 mm
        AppendLittleEndian(bytes, 291);          // extent y, 0.01 mm
        AppendLittleEndian(bytes, 0);            // stock-property mask
        return bytes;
    }();
    return record;
}

ui::Form StatusForm(StatusFormVariant variant)
{
    Form form;
    form.id = IDD_STATUS;
    form.caption = "Stream Status";
    form.cx = 313;
    form.cy = 207;
    form.fontName = "MS Shell Dlg";
    form.pointSize = 8;
    form.style = ui::kStyleCaption | ui::kStyleSystemMenu | ui::kStyleMinimizeBox | ui::kStyleTaskbar;

    auto& items = form.items;
    items.push_back(Frame(-1, "", 7, 7, 300, 25));
    items.push_back(Label(IDC_IMPEDANCE_MODE_LABEL, "Impedance Mode:", 16, 17));
    items.push_back(Label(IDC_IMPEDANCE_VALUE, "75", 81, 18, 9));
    items.push_back(Label(-1, "I/O Isolated:", 163, 17));
    items.push_back(Led(IDC_LED_IO_ISOLATED, 223, 18));
    items.push_back(Label(-1, "AutoFrame", 239, 16));
    items.push_back(Led(IDC_LED_AUTOFRAME, 283, 16));

    items.push_back(Frame(IDC_STREAM_A_GROUP, "Stream A", 7, 37, 147, 164));
    AppendPanel(items, 13, kRowsA, std::size(kRowsA));
    items.push_back(Label(-1, "Remaining", 20, 79));
    items.push_back(Label(IDC_A_REMAINING, "0", 59, 79, 45));
    items.push_back(Label(IDC_A_FRAMING_TYPE, "Framing Type", 90, 171, 44));

    items.push_back(Frame(IDC_STREAM_B_GROUP, "Stream B", 160, 37, 147, 164));
    AppendPanel(items, 165, kRowsB, std::size(kRowsB));
    items.push_back(Label(-1, "Remaining", 171, 79));
    items.push_back(Label(IDC_B_REMAINING, "0", 211, 79, 45));
    items.push_back(Label(IDC_B_FRAMING_TYPE, "Framing Type", 242, 168, 44));

    if (variant == StatusFormVariant::Command) {
        items.push_back(Label(-1, kRowHighZB.label, kRowHighZB.labelX, kRowHighZB.labelY));
        items.push_back(Led(kRowHighZB.id, kRowHighZB.x, kRowHighZB.y));
    }
    return form;
}

std::vector<int> StatusLedIds(StatusFormVariant variant)
{
    std::vector<int> ids;
    for (const auto& item : StatusForm(variant).items) {
        if (item.kind == ItemKind::Hosted)
            ids.push_back(item.id);
    }
    return ids;
}

ui::Form CardAboutForm(CardAboutVariant variant)
{
    Form form;
    form.id = IDD_CARDABOUT;
    form.caption = "About";
    form.cx = 118;
    form.cy = 63;
    form.fontName = "MS Shell Dlg";
    form.pointSize = 8;
    form.style = ui::kStyleCaption | ui::kStyleSystemMenu;

    auto& items = form.items;
    items.push_back(Label(-1, "Card Number", 7, 15, 43));
    switch (variant) {
    case CardAboutVariant::ThreeFields:
        items.push_back(Label(-1, "Version", 7, 27, 24));
        items.push_back(Label(-1, "Revision", 7, 40, 28));
        items.push_back(Label(IDC_CARD_NUMBER, "Static", 65, 15, 19));
        items.push_back(Label(IDC_CARD_VERSION, "Static", 65, 28, 19));
        items.push_back(Label(IDC_CARD_REVISION, "Static", 64, 40, 19));
        break;
    case CardAboutVariant::OneField37:
        items.push_back(Label(IDC_CARD_NUMBER, "Static", 65, 15, 37));
        break;
    case CardAboutVariant::OneField129:
        items.push_back(Label(IDC_CARD_NUMBER, "Static", 65, 15, 129));
        break;
    }
    return form;
}

ui::Form AboutBoxForm(const std::string& programName)
{
    Form form;
    form.id = IDD_ABOUTBOX;
    form.caption = "About " + programName;
    form.cx = 235;
    form.cy = 55;
    form.fontName = "MS Shell Dlg";
    form.pointSize = 8;
    form.style = ui::kStyleCaption | ui::kStyleSystemMenu | ui::kStyleModalFrame;
    form.items = {
        MakeItem(ItemKind::Icon, -1, "", 11, 17, 20, 20),
        MakeItem(ItemKind::Label, -1, programName + " Version 1.0", 40, 10, 119, 8),
        MakeItem(ItemKind::Label, -1, "Tools for the DAVUR1 E1 stream card", 40, 25, 119, 8),
        MakeItem(ItemKind::DefaultPushButton, 1, "OK", 178, 7, 50, 16),
    };
    return form;
}

} // namespace status
