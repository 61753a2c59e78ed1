#include "light/lightimages.h"

#include <QPainter>

namespace light {

namespace {

// The 16-colour palette: black, dark red, dark green, olive, navy, purple,
// teal, silver, grey, red, lime, yellow, blue, fuchsia, aqua, white.
const QList<QRgb>& Palette16()
{
    static const QList<QRgb> colours = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    return colours;
}

// Draws the lamp into a w x h image, aliased and in palette colours only. The
// bitmap (opaque background) is stored as a 16-colour indexed image; the icon
// keeps a transparent background around the lamp.
QImage DrawLamp(int w, int h, QColor background, bool transparent)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(transparent ? QColor(Qt::transparent) : background);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        int side = qMin(w, h);
        QRect lamp((w - side) / 2, (h - side) / 2, side - 1, side - 1);
        p.setPen(QPen(QColor(Palette16()[0]), 0));
        p.setBrush(QColor(Palette16()[9]));
        p.drawEllipse(lamp);
        // A white highlight up left.
        if (side >= 8) {
            int spot = qMax(2, side / 5);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(Palette16()[15]));
            p.drawEllipse(QRect(lamp.x() + side / 4, lamp.y() + side / 4, spot, spot));
        }
    }
    if (transparent)
        return image;
    return image.convertToFormat(QImage::Format_Indexed8, Palette16(), Qt::ThresholdDither);
}

} // namespace

QImage CLightImages::ToolboxBitmap()
{
    // Toolbox images show on the toolbox's silver face.
    return DrawLamp(16, 15, QColor(Palette16()[7]), false);
}

QImage CLightImages::IconImage(int size)
{
    return DrawLamp(size, size, QColor(Qt::transparent), true);
}

QIcon CLightImages::Icon()
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(IconImage(32)));
    icon.addPixmap(QPixmap::fromImage(IconImage(16)));
    return icon;
}

} // namespace light
