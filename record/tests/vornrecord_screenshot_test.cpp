// The picture of VORNRecord that the user's documentation shows: the main
// dialog while it records streams A and B of the simulated card at the
// line rate, beside its Stream Status dialog as the poller keeps it, each
// under a caption bar with its window title. Written into the build tree;
// `cmake --build build --target doc_screenshot` copies it into doc/.
#include "record/tests/vornrecordfixture.h"

#include "frame/programprofile.h"
#include "status/statusdlg.h"
#include "status/statusids.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace {

using recordtest::kHeader;
using recordtest::VornRecord;

constexpr int kCaptionHeight = 24;
constexpr int kGap = 16;

// A window as the desktop frames it: the caption bar, then the grab of
// its client area.
QImage FramedWindow(QWidget& window)
{
    const QImage client = window.grab().toImage();
    QImage framed(client.width(), client.height() + kCaptionHeight, QImage::Format_RGB32);
    framed.fill(QColor(0x3C, 0x3F, 0x46));
    QPainter painter(&framed);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(10, 0, client.width() - 20, kCaptionHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.drawImage(0, kCaptionHeight, client);
    return framed;
}

// The windows side by side on a plain desktop, tops aligned.
QImage Desktop(const std::vector<QImage>& windows)
{
    int width = kGap, height = 0;
    for (const QImage& window : windows) {
        width += window.width() + kGap;
        height = std::max(height, window.height());
    }
    QImage desktop(width, height + 2 * kGap, QImage::Format_RGB32);
    desktop.fill(QColor(0xB8, 0xC4, 0xCE));
    QPainter painter(&desktop);
    int x = kGap;
    for (const QImage& window : windows) {
        painter.drawImage(x, kGap, window);
        x += window.width() + kGap;
    }
    return desktop;
}

TEST_F(VornRecord, ScreenshotWhileRecordingWithTheStreamStatusDialog)
{
    StartRecord(256000);   // the line rate, 2.048 Mbit/s per stream
    PressOpenClose();
    MainDlg().TriggerMenuCommand(frame::ID_STATUS);
    PressWrite();
    // The first buffer-ready report comes after 2 s; the shot waits for the
    // blocks it brought, and for a poll of the card's status after them.
    ASSERT_TRUE(WaitFor([this] { return m_record->Engine().m_fileB.Length() > kHeader; }, 8000));
    status::CStatusDlg& statusDlg = *m_app->m_pStatusDlg;
    ASSERT_TRUE(statusDlg.isVisible());
    ASSERT_TRUE(WaitFor([this] { return Field(IDC_MESSAGE) != "No Message"; }));
    const QString remaining = statusDlg.ItemText(status::IDC_A_REMAINING);
    ASSERT_TRUE(WaitFor([&] { return statusDlg.ItemText(status::IDC_A_REMAINING) != remaining; }));
    EXPECT_EQ(statusDlg.ItemText(status::IDC_A_FRAMING_TYPE), "ETI/NI");
    ASSERT_NE(statusDlg.Led(status::IDC_LED_A_ACTIVE)->Control(), nullptr) << "the light control is not registered";

    const QString dir = QStringLiteral(VORN_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QImage shot = Desktop({FramedWindow(MainDlg()), FramedWindow(statusDlg)});
    EXPECT_TRUE(shot.save(dir + "/vornrecord-recording.png"));

    PressWrite();
    JoinWorker();
}

} // namespace
