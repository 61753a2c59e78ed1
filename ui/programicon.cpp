// The program icon (resource 128): an E1 interface card, a green board with
// its gold edge connector and a controller chip marked "E1"; 32 x 32 and a
// simpler 16 x 16. The same picture at other sizes is the icon of the
// programs' desktop entries.
#include "ui/dialog.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace ui {

namespace {

QPixmap DrawCard(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, size >= 32);
    const qreal unit = size / 32.0;

    // The board, with its bracket on the left.
    painter.setPen(QPen(QColor(0x0b, 0x3d, 0x1c), unit));
    painter.setBrush(QColor(0x1f, 0x8a, 0x3f));
    painter.drawRect(QRectF(4 * unit, 5 * unit, 26 * unit, 19 * unit));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9a, 0xa4, 0xae));
    painter.drawRect(QRectF(1 * unit, 3 * unit, 3 * unit, 26 * unit));

    // The edge connector: gold fingers under the board.
    painter.setBrush(QColor(0xe0, 0xb0, 0x30));
    const int fingers = size >= 32 ? 7 : 4;
    const qreal pitch = 20.0 * unit / fingers;
    for (int i = 0; i < fingers; ++i)
        painter.drawRect(QRectF(8 * unit + i * pitch, 24 * unit, pitch * 0.6, 4 * unit));

    // The controller chip.
    painter.setBrush(QColor(0x20, 0x20, 0x24));
    const QRectF chip(11 * unit, 8 * unit, 14 * unit, 12 * unit);
    painter.drawRect(chip);
    if (size >= 32) {
        painter.setPen(QColor(0xff, 0xff, 0xff));
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(qRound(9 * unit));
        painter.setFont(font);
        painter.drawText(chip, Qt::AlignCenter, QStringLiteral("E1"));
    } else {
        painter.setBrush(QColor(0xff, 0xff, 0xff));
        painter.drawRect(QRectF(chip.center().x() - unit * 2, chip.center().y() - unit * 2,
                                4 * unit, 4 * unit));
    }
    return pixmap;
}

} // namespace

QPixmap ProgramIconPixmap(int size)
{
    return DrawCard(size);
}

QIcon ProgramIcon()
{
    QIcon icon;
    icon.addPixmap(DrawCard(32));
    icon.addPixmap(DrawCard(16));
    return icon;
}

} // namespace ui
