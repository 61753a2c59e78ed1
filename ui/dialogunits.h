#pragma once
// Dialog units. A horizontal dialog unit is a quarter of the dialog font's
// average character width, a vertical one an eighth of its character height.
// As in the classic toolkit, the average width is that of the 52 letters
// "A".."Z" "a".."z", rounded, and a rectangle is mapped by its corners with
// rounding, so that items that touch in dialog units touch in pixels.
#include <QFont>
#include <QRect>
#include <QSize>
#include <string>

namespace ui {

struct Form;

// The font of a form: "MS Shell Dlg" and "Small Fonts" (and an empty name)
// become the application's default user-interface font at the form's point
// size; another name is asked for as it is.
QFont DialogFont(const std::string& fontName, int pointSize);
QFont DialogFont(const Form& form);

// Base units in pixels: width = average character width, height = the
// font's character height.
QSize DialogBaseUnits(const QFont& font);

// value * numerator / denominator, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator);

// A rectangle in dialog units (x, y, cx, cy) in pixels for the base units.
QRect MapDialogRect(const QSize& baseUnits, int x, int y, int cx, int cy);

} // namespace ui
