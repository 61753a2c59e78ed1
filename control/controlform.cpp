// Form 103 with VORNRecord's positions. Each exclusive group is a run of
// radio buttons that begins with groupStart; a group's buttons follow their
// frame in the table.
#include "control/controlform.h"

#include "control/controlids.h"

namespace control {

namespace {

using ui::Form;
using ui::FormItem;
using ui::ItemKind;
using ui::MakeItem;

FormItem Frame(const char* title, int x, int y, int cx, int cy)
{
    return MakeItem(ItemKind::GroupBox, -1, title, x, y, cx, cy);
}

FormItem Label(const char* text, int x, int y, int cx)
{
    return MakeItem(ItemKind::Label, -1, text, x, y, cx, 8);
}

FormItem Radio(int id, const char* text, int x, int y, int cx, int cy, bool groupStart = false)
{
    FormItem item = MakeItem(ItemKind::RadioButton, id, text, x, y, cx, cy);
    item.groupStart = groupStart;
    return item;
}

FormItem Trackbar(int id, int x, int y, int cx, int cy)
{
    return MakeItem(ItemKind::Trackbar, id, "", x, y, cx, cy);
}

Form BuildControlForm()
{
    Form form;
    form.id = IDD_CONTROL;
    form.caption = "Command";
    form.cx = 226;
    form.cy = 297;
    form.fontName = "Small Fonts";
    form.pointSize = 7;
    form.style = ui::kStyleCaption | ui::kStyleSystemMenu | ui::kStyleMinimizeBox;
    form.items = {
        Frame("", 5, 8, 209, 51),
        Frame("Framing", 10, 10, 95, 23),
        Radio(IDC_FRAMING_AUTO, "Auto", 15, 21, 45, 9, true),
        Radio(IDC_FRAMING_MANUAL, "Manual", 64, 20, 47, 9),
        Frame("Input Impedance", 115, 12, 95, 23),
        Radio(IDC_IMPEDANCE_HIGH, "High", 124, 23, 30, 8, true),
        Radio(IDC_IMPEDANCE_TERMINATE, "Terminate", 160, 23, 48, 8),

        Frame("Stream A", 5, 50, 209, 113),
        Frame("Replay Clock Source", 13, 64, 95, 23),
        Radio(IDC_A_CLOCK_EXTERNAL, "External", 18, 73, 42, 10, true),
        Radio(IDC_A_CLOCK_INTERNAL, "Internal", 60, 71, 41, 10),
        Frame("Bypass", 13, 88, 95, 23),
        Radio(IDC_A_BYPASS_ON, "On", 18, 98, 25, 10, true),
        Radio(IDC_A_BYPASS_OFF, "Off", 60, 98, 27, 10),
        Frame("Output", 13, 113, 95, 23),
        Radio(IDC_A_OUTPUT_NORMAL, "Normal", 19, 123, 38, 8, true),
        Radio(IDC_A_OUTPUT_INHIBIT, "Inhibit", 62, 122, 36, 9),
        Frame("Frame Code", 113, 59, 95, 77),
        Radio(IDC_A_ETI_NA, "ETI/NA", 117, 70, 37, 8, true),
        Radio(IDC_A_STI_NA, "STI/NA", 117, 82, 37, 8),
        Radio(IDC_A_ETI_NI, "ETI/NI", 117, 92, 37, 8),
        Radio(IDC_A_STI_NI, "STI/NI", 117, 105, 37, 8),
        Radio(IDC_A_UNFRAMED, "Unframed", 117, 115, 44, 8),
        Radio(IDC_A_G704, "G.704", 117, 125, 37, 8),
        Label("Lower Threshold", 30, 142, 60),
        Trackbar(IDC_A_LOWER, 18, 153, 83, 9),
        Label("Upper Threshold", 132, 140, 60),
        Trackbar(IDC_A_UPPER, 117, 153, 83, 9),

        Frame("Stream B", 5, 163, 209, 121),
        Frame("Replay Clock Source", 13, 179, 95, 23),
        Radio(IDC_B_CLOCK_EXTERNAL, "External", 18, 192, 42, 9, true),
        Radio(IDC_B_CLOCK_INTERNAL, "Internal", 61, 193, 41, 9),
        Frame("Bypass", 13, 204, 95, 23),
        Radio(IDC_B_BYPASS_ON, "On", 18, 213, 25, 9, true),
        Radio(IDC_B_BYPASS_OFF, "Off", 60, 213, 27, 9),
        Frame("Output", 10, 229, 95, 23),
        Radio(IDC_B_OUTPUT_NORMAL, "Normal", 16, 239, 38, 9, true),
        Radio(IDC_B_OUTPUT_INHIBIT, "Inhibit", 66, 238, 36, 10),
        Frame("Frame Code", 118, 167, 95, 83),
        Radio(IDC_B_ETI_NA, "ETI/NA", 120, 178, 41, 8, true),
        Radio(IDC_B_STI_NA, "STI/NA", 120, 190, 47, 8),
        Radio(IDC_B_ETI_NI, "ETI/NI", 120, 203, 37, 8),
        Radio(IDC_B_STI_NI, "STI/NI", 120, 214, 37, 8),
        Radio(IDC_B_UNFRAMED, "Unframed", 120, 226, 44, 8),
        Radio(IDC_B_G704, "G.704", 120, 238, 37, 8),
        Label("Lower Threshold", 29, 258, 60),
        Trackbar(IDC_B_LOWER, 16, 268, 83, 11),
        Label("Upper Threshold", 131, 258, 60),
        Trackbar(IDC_B_UPPER, 116, 267, 83, 11),
    };
    return form;
}

} // namespace

const ui::Form& ControlForm()
{
    static const Form form = BuildControlForm();
    return form;
}

} // namespace control
