// The control's toolbox bitmap and icon: their sizes, the 16-colour palette,
// and a lamp that shows the control's red on its face.
#include "light/lightimages.h"

#include <QSet>
#include <gtest/gtest.h>

using light::CLightImages;

namespace {

const QSet<QRgb> kPalette16 = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

void ExpectLamp(const QImage& image, QSize size)
{
    ASSERT_EQ(image.size(), size);
    bool red = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 0)
                continue;  // the icon's transparent surround
            EXPECT_EQ(qAlpha(px), 255) << x << "," << y;
            EXPECT_TRUE(kPalette16.contains(px | 0xFF000000u)) << x << "," << y;
            red = red || px == qRgb(255, 0, 0);
        }
    EXPECT_TRUE(red);
}

TEST(LightImages, ToolboxBitmapIs16By15In16Colours)
{
    QImage bitmap = CLightImages::ToolboxBitmap();
    EXPECT_EQ(bitmap.format(), QImage::Format_Indexed8);
    EXPECT_LE(bitmap.colorCount(), 16);
    ExpectLamp(bitmap, QSize(16, 15));
}

TEST(LightImages, IconComesIn32And16)
{
    ExpectLamp(CLightImages::IconImage(32), QSize(32, 32));
    ExpectLamp(CLightImages::IconImage(16), QSize(16, 16));
    QList<QSize> sizes = CLightImages::Icon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
}

} // namespace
