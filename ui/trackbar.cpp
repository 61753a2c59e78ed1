#include "ui/trackbar.h"

#include <QMouseEvent>

namespace ui {

CTrackbar::CTrackbar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(kMinimum, kMaximum);
    setSingleStep(1);
    setPageStep(kPageSize);
    setTickPosition(QSlider::NoTicks);
    setFocusPolicy(Qt::StrongFocus);
}

void CTrackbar::mousePressEvent(QMouseEvent* event)
{
    QSlider::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled())
        m_bCaptured = true;
}

void CTrackbar::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    if (m_bCaptured && event->button() == Qt::LeftButton) {
        m_bCaptured = false;
        emit ReleasedCapture();
    }
}

} // namespace ui
