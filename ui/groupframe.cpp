#include "ui/groupframe.h"

#include <QPainter>

namespace ui {

CGroupFrame::CGroupFrame(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CGroupFrame::setTitle(const QString& title)
{
    m_title = title;
    update();
}

void CGroupFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int top = metrics.height() / 2;
    const int right = width() - 2;
    const int bottom = height() - 2;
    if (right <= 0 || bottom <= top)
        return;

    // Etched: a shadow line with a highlight line one pixel right and down.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(0, top, right, bottom - top);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(1, top + 1, right - 1, top + 1);
    painter.drawLine(1, top + 1, 1, bottom - 1);
    painter.drawLine(0, bottom + 1, right + 1, bottom + 1);
    painter.drawLine(right + 1, top, right + 1, bottom + 1);

    if (m_title.isEmpty())
        return;
    const int left = metrics.averageCharWidth();
    const int textWidth = metrics.horizontalAdvance(m_title);
    const QRect textRect(left, 0, qMin(textWidth + 4, width() - left - 2), metrics.height());
    painter.fillRect(textRect, palette().color(QPalette::Window));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText));
    painter.drawText(textRect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     m_title);
}

} // namespace ui
