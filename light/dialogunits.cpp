#include "light/dialogunits.h"

#include <QFontMetrics>

namespace light {

CDialogUnits::CDialogUnits(const QFont& font)
{
    QFontMetrics fm(font);
    // Average width of the 52 Latin letters, rounded.
    int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = (width / 26 + 1) / 2;
    m_nBaseY = fm.height();
    if (m_nBaseX < 1)
        m_nBaseX = 1;
    if (m_nBaseY < 1)
        m_nBaseY = 1;
}

} // namespace light
