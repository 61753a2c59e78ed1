#pragma once
// A group box drawn as the classic toolkit draws it: an etched rectangle
// whose top line runs through the middle of the title, the title near the
// left end of that line. Unlike a QGroupBox it takes no room for its title
// above the frame and holds no children, so that the items of a form keep
// their dialog-unit places inside it.
#include <QWidget>

namespace ui {

class CGroupFrame : public QWidget {
    Q_OBJECT
public:
    explicit CGroupFrame(const QString& title, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};

} // namespace ui
