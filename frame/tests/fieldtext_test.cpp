// The main dialog's text fields as the workers write them: texts of one
// field coalesced to the latest, shown no faster than a person can read,
// in the order written, the last one always; other fields not held back.
#include "frame/tests/programfixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class FieldText : public frametest::CProgramFixture {
protected:
    void SetUp() override
    {
        InstallNoCard();
        Start(frame::RecordProfile());
    }
};

// A worker writing the message line as fast as it can (as a recording at
// the unlimited rate does): the line shows rising numbers only, each a
// text the worker wrote, a handful per interval rather than thousands, and
// ends on the worker's last text.
TEST_F(FieldText, AFastWorkersTextsAreCoalescedInOrderAndTheLastLands)
{
    constexpr int kTexts = 200000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 1; i <= kTexts; ++i)
            MainDlg().SetFieldText(IDC_MESSAGE, std::to_string(i));
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    std::vector<long> shown;
    while (!done || shown.empty() || shown.back() != kTexts) {
        ProcessEvents();
        const std::string text = MainDlg().ItemText(IDC_MESSAGE).toStdString();
        if (text != "No Message" && (shown.empty() || std::stol(text) != shown.back()))
            shown.push_back(std::stol(text));
        ASSERT_LT(timer.elapsed(), 20000) << "the last text never landed";
        QThread::msleep(1);
    }
    worker.join();
    const double intervals = static_cast<double>(timer.elapsed())
                             / static_cast<double>(frame::CMainDlg::kFieldTextInterval.count());
    EXPECT_LE(static_cast<double>(shown.size()), intervals + 2) << "texts shown faster than one per interval";
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i - 1], shown[i]) << "texts of one field out of order";
    EXPECT_EQ(shown.back(), kTexts);
}

// A field written within the interval of its last text waits for the rest
// of the interval; another field's first text is not held back by it.
TEST_F(FieldText, AHeldFieldDoesNotHoldBackAnother)
{
    MainDlg().SetFieldText(IDC_MESSAGE, "first");
    ASSERT_EQ(Field(IDC_MESSAGE), "first");
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    MainDlg().SetFieldText(IDC_MESSAGE, "second");
    MainDlg().SetFieldText(IDC_MESSAGE, "third");
    MainDlg().SetFieldText(IDC_ERRORLINE, "an error");
    ProcessEvents();
    EXPECT_EQ(MainDlg().ItemText(IDC_ERRORLINE).toStdString(), "an error");
    const std::string message = MainDlg().ItemText(IDC_MESSAGE).toStdString();
    // (A machine too busy to get here within the interval proves nothing.)
    if (sinceFirst.elapsed() < frame::CMainDlg::kFieldTextInterval.count() - 20) {
        EXPECT_EQ(message, "first") << "a text landed within the interval of the last";
    }
    EXPECT_TRUE(WaitFor([&] { return MainDlg().ItemText(IDC_MESSAGE) == "third"; }));
    // Shown at once when asked for, as the fixture's Field does.
    MainDlg().SetFieldText(IDC_MESSAGE, "fourth");
    EXPECT_EQ(Field(IDC_MESSAGE), "fourth");
}

} // namespace
