#pragma once
// Dialog units of this library's own dialogs: a horizontal unit is a quarter
// of the dialog font's average character width, a vertical unit an eighth of
// its character height, so the dialogs keep their proportions in any font.
#include <QFont>
#include <QRect>
#include <QSize>

namespace light {

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int X(int du) const { return (du * m_nBaseX + 2) / 4; }
    int Y(int du) const { return (du * m_nBaseY + 4) / 8; }
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }
    QSize Size(int cx, int cy) const { return QSize(X(cx), Y(cy)); }

private:
    int m_nBaseX;
    int m_nBaseY;
};

} // namespace light
