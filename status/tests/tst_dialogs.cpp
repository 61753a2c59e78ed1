// The About texts and dialogs, the Stream Status form's LED items, and a
// screenshot of the Stream Status dialog after a poll.
#include "control/controlbits.h"
#include "status/aboutdlg.h"
#include "status/cardabout.h"
#include "status/sdaboutdlg.h"
#include "status/statusforms.h"
#include "status/statusids.h"
#include "status/tests/statusfixture.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace status;

namespace {

TEST(CardNumber, Texts)
{
    struct Row { uint32_t word; CardNumberFormat format; const char* text; };
    const Row rows[] = {
        {0x3000012A, CardNumberFormat::Hex, "12a"},
        {0x3000012A, CardNumberFormat::ZeroDotDecimal, "0.298"},
        {0x3FFFFFFF, CardNumberFormat::Hex, "fffffff"},
        {0x3FFFFFFF, CardNumberFormat::ZeroDotDecimal, "0.268435455"},
        {0x30000012, CardNumberFormat::ZeroDotDecimal, "0.18"},
        {0, CardNumberFormat::Hex, "0"},
        {0, CardNumberFormat::ZeroDotDecimal, "0.0"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CardNumberText(r.word, r.format), r.text) << std::hex << r.word;
}

using CardAboutTest = vorntest::StatusFixture;

TEST_F(CardAboutTest, AboutCommandShowsTheCardNumberPolledFromTheCard)
{
    struct Row { CardAboutVariant variant; CardNumberFormat format; const char* before;
                 const char* after; };
    const Row rows[] = {
        {CardAboutVariant::ThreeFields, CardNumberFormat::Hex, "12a", "fffffff"},
        {CardAboutVariant::OneField129, CardNumberFormat::ZeroDotDecimal, "0.298", "0.268435455"},
    };
    for (const Row& r : rows) {
        for (int i = 0; i < kCardStatusWords; ++i)
            StoreCardStatus(i, 0);
        CSDAboutDlg about(r.variant);
        about.Create();
        ShowCardAbout(about, r.format);   // before the first poll
        EXPECT_EQ(about.ItemText(IDC_CARD_NUMBER).toStdString(),
                  r.format == CardNumberFormat::Hex ? "0" : "0.0");

        m_session.Card().SetStatusWord(3, 3, 0x12A);
        Poll();
        ShowCardAbout(about, r.format);
        EXPECT_TRUE(about.isVisible());
        EXPECT_EQ(about.ItemText(IDC_CARD_NUMBER).toStdString(), r.before);

        // Refreshed in the same window while it is shown.
        m_session.Card().SetStatusWord(3, 3, 0xFFFFFFF);
        Poll();
        EXPECT_EQ(about.ItemText(IDC_CARD_NUMBER).toStdString(), r.before);   // not live
        ShowCardAbout(about, r.format);
        EXPECT_EQ(about.ItemText(IDC_CARD_NUMBER).toStdString(), r.after);
        if (r.variant == CardAboutVariant::ThreeFields) {
            EXPECT_EQ(about.ItemText(IDC_CARD_VERSION).toStdString(), "Static");
        } else {
            EXPECT_EQ(about.Item(IDC_CARD_VERSION), nullptr);
        }

        about.close();   // only hides
        EXPECT_FALSE(about.isVisible());
        ShowCardAbout(about, r.format);
        EXPECT_TRUE(about.isVisible());
        about.hide();
    }
}

TEST(CardAboutForm, Variants)
{
    EXPECT_EQ(CardAboutForm(CardAboutVariant::ThreeFields).Find(IDC_CARD_NUMBER)->cx, 19);
    EXPECT_EQ(CardAboutForm(CardAboutVariant::OneField37).Find(IDC_CARD_NUMBER)->cx, 37);
    EXPECT_EQ(CardAboutForm(CardAboutVariant::OneField129).Find(IDC_CARD_NUMBER)->cx, 129);
    EXPECT_EQ(CardAboutForm(CardAboutVariant::OneField37).Find(IDC_CARD_REVISION), nullptr);
}

TEST(AboutBox, TextsAndOkEndsIt)
{
    CAboutDlg about("VORNCommand");
    QTimer::singleShot(0, &about, [&about] {
        EXPECT_TRUE(about.isModal());
        QStringList texts;
        for (QLabel* label : about.findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains("VORNCommand Version 1.0")) << texts.join('|').toStdString();
        auto* ok = qobject_cast<QPushButton*>(about.Item(1));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), "OK");
        ok->click();
    });
    EXPECT_EQ(about.DoModal(), QDialog::Accepted);
    EXPECT_EQ(about.windowTitle(), "About VORNCommand");
}

TEST(StatusForm, LedItemsCarryTheLightControlAndItsInitRecord)
{
    const std::vector<uint8_t> record = {0, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x23, 0x01,
                                         0, 0, 0x23, 0x01, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(LedInitRecord(), record);
    for (auto variant : {StatusFormVariant::Standard, StatusFormVariant::Command}) {
        const ui::Form form = StatusForm(variant);
        EXPECT_EQ(form.caption, "Stream Status");
        EXPECT_EQ(form.cx, 313);
        EXPECT_EQ(form.cy, 207);
        std::vector<int> leds;
        for (const auto& item : form.items) {
            if (item.kind != ui::ItemKind::Hosted)
                continue;
            leds.push_back(item.id);
            EXPECT_EQ(item.classId, "{3F6A82E3-9121-431C-BD55-B12C8F9D354D}");
            EXPECT_EQ(item.cx, 7);
            EXPECT_EQ(item.cy, 7);
            EXPECT_EQ(item.init, record);
        }
        std::vector<int> expected = {1050, 1052};
        for (int id = 1061; id <= 1095; ++id) {
            if (id != 1091 || variant == StatusFormVariant::Command)
                expected.push_back(id);
        }
        std::sort(leds.begin(), leds.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(leds, expected);
        EXPECT_EQ(StatusLedIds(variant).size(), expected.size());
    }
    const ui::Form command = StatusForm(StatusFormVariant::Command);
    EXPECT_EQ(command.Find(IDC_LED_B_HIGHZ)->x, 285);
    EXPECT_EQ(command.Find(IDC_LED_B_HIGHZ)->y, 140);
}

using ScreenshotTest = vorntest::StatusFixture;

TEST_F(ScreenshotTest, StreamStatusAfterAPoll)
{
    using namespace control;
    m_session.Card().SetStatusWord(1, 0, (1u << 8) | (1u << 13) | (1u << 16));
    m_session.Card().SetStatusWord(2, 1, 0x1F40);
    m_session.Card().SetStatusWord(3, 0, 0x40 | 0x100 | 0x200 | 0x2);
    m_session.Card().SetStatusWord(3, 5, CW2_A_ACTIVE | CW2_B_RESET | CW2_AUTOFRAME | CW2_TERMINATE |
                                             CW2_A_F0 | CW2_A_F1 | CW2_B_F1);
    Poll();
    m_statusDlg.show();
    FlushUi();
    const QImage image = m_statusDlg.grab().toImage();
    ASSERT_FALSE(image.isNull());

    // The centre pixel of an LED shows its colour.
    auto centre = [&](int id) {
        QWidget* led = m_statusDlg.Item(id);
        const QPoint at = led->mapTo(&m_statusDlg, led->rect().center());
        return image.pixelColor(at * image.devicePixelRatio()).rgb() & 0xFFFFFF;
    };
    EXPECT_EQ(centre(IDC_LED_A_HALF), 0x00FF00u);     // green
    EXPECT_EQ(centre(IDC_LED_A_ACTIVE), 0xFF0000u);   // red
    EXPECT_EQ(centre(IDC_LED_HIGHZ), 0xFFFFFFu);      // white
    EXPECT_EQ(Text(IDC_A_FRAMING_TYPE), "STI/NA");
    EXPECT_EQ(Text(IDC_A_REMAINING), "1f40");

    const QString dir = QString::fromUtf8(VORN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + "/stream_status.png";
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 0);
    m_statusDlg.hide();
}

} // namespace
