#pragma once
// A horizontal trackbar as the classic toolkit has it: no tick marks, range
// 0 to 100, line size 1, page size 20 (a fifth of the range). It announces
// "released capture" when the mouse button that pressed on it is released,
// at the end of a drag of the thumb or of a click on the track; keyboard
// moves and setValue() announce nothing.
#include <QSlider>

namespace ui {

class CTrackbar : public QSlider {
    Q_OBJECT
public:
    static constexpr int kMinimum = 0;
    static constexpr int kMaximum = 100;
    static constexpr int kPageSize = 20;

    explicit CTrackbar(QWidget* parent = nullptr);

signals:
    void ReleasedCapture();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_bCaptured = false;
};

} // namespace ui
