#include "ui/dialogunits.h"

#include "ui/form.h"

#include <QApplication>
#include <QFontMetrics>
#include <cstdint>

namespace ui {

QFont DialogFont(const std::string& fontName, int pointSize)
{
    QFont font = QApplication::font();
    if (!fontName.empty() && fontName != "MS Shell Dlg" && fontName != "MS Shell Dlg 2"
        && fontName != "Small Fonts")
        font.setFamily(QString::fromStdString(fontName));
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

QFont DialogFont(const Form& form)
{
    return DialogFont(form.fontName, form.pointSize);
}

QSize DialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int width = (letters / 26 + 1) / 2;
    return QSize(width > 0 ? width : 1, metrics.height() > 0 ? metrics.height() : 1);
}

int MulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(value) * numerator;
    const int64_t half = (denominator < 0 ? -denominator : denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const int64_t magnitude = (product < 0 ? -product : product) + half;
    const int64_t quotient = magnitude / (denominator < 0 ? -denominator : denominator);
    return static_cast<int>(negative ? -quotient : quotient);
}

QRect MapDialogRect(const QSize& baseUnits, int x, int y, int cx, int cy)
{
    const int left = MulDiv(x, baseUnits.width(), 4);
    const int top = MulDiv(y, baseUnits.height(), 8);
    const int right = MulDiv(x + cx, baseUnits.width(), 4);
    const int bottom = MulDiv(y + cy, baseUnits.height(), 8);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace ui
