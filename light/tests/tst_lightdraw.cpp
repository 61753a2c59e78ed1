// What the LED draws: the container's background, then an inscribed ellipse
// with a black rim, filled by State.
#include "serverlibrary.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

using namespace lighttest;

namespace {

const QColor kBackground(200, 100, 50);  // a container colour no LED uses

struct DrawCase {
    const char* name;
    bool write;       // false: a new control, State never written
    uint16_t vt;
    int32_t value;
    int32_t state;    // State read back
    QColor fill;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class LightDrawTest : public ::testing::TestWithParam<DrawCase> {
protected:
    void SetUp() override
    {
        QPalette pal = m_container.palette();
        pal.setColor(QPalette::Window, kBackground);
        m_container.setPalette(pal);
        m_container.resize(100, 100);
    }

    QWidget m_container;
};

TEST_P(LightDrawTest, FillsEllipseByStateOverContainerBackground)
{
    const DrawCase& c = GetParam();
    CHostedObject led(&m_container);
    ASSERT_EQ(led.CreateResult(), embed::S_OK);
    led->Widget()->setGeometry(10, 10, 11, 11);
    if (c.write) {
        ASSERT_EQ(led.PutState(c.value, c.vt), embed::S_OK);
    }
    EXPECT_EQ(led.State(), c.state);

    QImage image = led->Widget()->grab().toImage();
    ASSERT_EQ(image.size(), QSize(11, 11));
    EXPECT_EQ(image.pixelColor(5, 5), c.fill) << "centre";
    EXPECT_EQ(image.pixelColor(0, 0), kBackground) << "corner";
    EXPECT_EQ(image.pixelColor(10, 10), kBackground) << "corner";
    EXPECT_EQ(image.pixelColor(5, 0), QColor(Qt::black)) << "rim";
}

INSTANTIATE_TEST_SUITE_P(
    States, LightDrawTest,
    ::testing::Values(DrawCase{"NewIsRed", false, embed::VT_I2, 0, 0, QColor(255, 0, 0)},
                      DrawCase{"Red", true, embed::VT_I2, 0, 0, QColor(255, 0, 0)},
                      DrawCase{"Green", true, embed::VT_I2, 1, 1, QColor(0, 255, 0)},
                      DrawCase{"Off", true, embed::VT_I2, 2, 2, QColor(255, 255, 255)},
                      DrawCase{"Three", true, embed::VT_I2, 3, 3, QColor(255, 255, 255)},
                      DrawCase{"MinusOne", true, embed::VT_I2, -1, -1, QColor(255, 255, 255)},
                      DrawCase{"Largest", true, embed::VT_I2, 32767, 32767, QColor(255, 255, 255)},
                      DrawCase{"Smallest", true, embed::VT_I2, -32768, -32768, QColor(255, 255, 255)},
                      // A 32-bit value keeps its low 16 bits: 0x10001 is 1.
                      DrawCase{"I4Truncated", true, embed::VT_I4, 0x10001, 1, QColor(0, 255, 0)},
                      DrawCase{"I4Negative", true, embed::VT_I4, 0xFFFF, -1, QColor(255, 255, 255)}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// The ellipse touches all four edges of the control and nothing outside it
// is drawn over the container's background: a w x h control is a w x h
// ellipse.
class LightShapeTest : public ::testing::TestWithParam<QSize> {};

TEST_P(LightShapeTest, EllipseIsInscribedInTheRectangle)
{
    QSize size = GetParam();
    QWidget container;
    QPalette pal = container.palette();
    pal.setColor(QPalette::Window, kBackground);
    container.setPalette(pal);
    CHostedObject led(&container);
    led->Widget()->setGeometry(QRect(QPoint(3, 3), size));

    QImage image = led->Widget()->grab().toImage();
    ASSERT_EQ(image.size(), size);
    QRect drawn;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != kBackground)
                drawn |= QRect(x, y, 1, 1);
    EXPECT_EQ(drawn, QRect(QPoint(0, 0), size));
    for (QPoint corner : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                          QPoint(size.width() - 1, size.height() - 1)})
        EXPECT_EQ(image.pixelColor(corner), kBackground) << corner.x() << "," << corner.y();
    EXPECT_EQ(image.pixelColor(size.width() / 2, size.height() / 2), QColor(255, 0, 0));
    // The rim touches each edge and closes the ellipse: no fill pixel has a
    // background pixel (or the control's edge) beside it.
    const int w = size.width(), h = size.height();
    const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0);
    bool top = false, bottom = false, left = false, right = false;
    for (int x = 0; x < w; ++x) {
        top = top || image.pixel(x, 0) == black;
        bottom = bottom || image.pixel(x, h - 1) == black;
    }
    for (int y = 0; y < h; ++y) {
        left = left || image.pixel(0, y) == black;
        right = right || image.pixel(w - 1, y) == black;
    }
    EXPECT_TRUE(top && bottom && left && right);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (image.pixel(x, y) != red)
                continue;
            for (QPoint n : {QPoint(x - 1, y), QPoint(x + 1, y), QPoint(x, y - 1), QPoint(x, y + 1)})
                EXPECT_TRUE(image.rect().contains(n) && image.pixel(n) != kBackground.rgb())
                    << "fill at " << x << "," << y << " is open towards " << n.x() << "," << n.y();
        }
    // Every pixel is background, rim black or the red fill: no blended edge.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor px = image.pixelColor(x, y);
            EXPECT_TRUE(px == kBackground || px == QColor(Qt::black) || px == QColor(255, 0, 0))
                << x << "," << y << " " << px.name().toStdString();
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LightShapeTest,
                         ::testing::Values(QSize(20, 10), QSize(11, 11), QSize(10, 20),
                                           QSize(64, 32), QSize(5, 5)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

} // namespace
