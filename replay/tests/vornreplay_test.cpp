// VORNReplay as the operator meets it: the main dialog, its menu with the
// File popup and the About texts, the file-open dialog, the menu states of
// every step, and the ways a replay can end without its stop sequence:
// Close, the window's close and the program's end.
#include "replay/tests/replaytest.h"

#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "frame/programprofile.h"
#include "frame/programsignals.h"
#include "platform/testing/tracecapture.h"
#include "replay/streamfiledialog.h"
#include "replay/streamplayer.h"
#include "replay/vornreplaydlg.h"
#include "status/statusforms.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {

using frame::ID_ABOUT;
using frame::ID_CONTROL;
using frame::ID_FILE_STREAM_A;
using frame::ID_FILE_STREAM_B;
using frame::ID_READ;
using frame::ID_STATUS;
using replaytest::CountingBytes;
using replaytest::kLineRate;
using replaytest::kReportA;
using replaytest::kSlowLine;

class VornReplay : public replaytest::CReplayTest {
protected:
    // A replay of a stream A file on an open card whose line plays at
    // rate; returns once the worker has served the card's first report.
    void ReplayUntilFirstPass(uint64_t rate)
    {
        StartReplay(rate);
        PressOpenClose();
        Choose(true, WriteFile("a.vrn", CountingBytes(0x64000, 0xA1000000)));
        PressRead();
        ASSERT_TRUE(Running());
        ASSERT_TRUE(WaitForSentBlocks(0, 23));
    }
};

TEST_F(VornReplay, MainDialogMenuAndAboutTexts)
{
    StartReplay(kSlowLine);
    EXPECT_EQ(MainDlg().windowTitle(), "VORNReplay");
    EXPECT_NE(dynamic_cast<CVORNReplayDlg*>(&MainDlg()), nullptr);
    EXPECT_EQ(MainDlg().GetForm().id, 102);
    EXPECT_EQ(MainDlg().ClientArea()->size(), MainDlg().DluToPixels(0, 0, 258, 202).size());
    for (const auto& [id, text] : {std::pair{IDC_OPENCLOSE, "Open"}, {IDC_HEARTBEAT, "Status"},
                                   {IDC_ERRORLINE, "No Error"}, {IDC_MESSAGE, "No Message"}})
        EXPECT_EQ(Field(id), text) << id;

    QMenuBar* bar = MainDlg().MenuBar();
    ASSERT_NE(bar, nullptr);
    QStringList texts;
    for (QAction* action : bar->actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Status", "Control", "About", "Read", "File"}));
    auto* file = qobject_cast<QMenu*>(bar->actions().back()->menu());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->actions().size(), 2);
    EXPECT_EQ(file->actions()[0]->text(), "Stream A");
    EXPECT_EQ(file->actions()[1]->text(), "Stream B");
    EXPECT_TRUE(file->actions()[0]->isEnabled());

    EXPECT_EQ(MainDlg().SystemMenuItems(), QStringList{"&About VORNReplay..."});
    const ui::Form about = status::AboutBoxForm(MainDlg().Profile().name);
    EXPECT_EQ(about.caption, "About VORNReplay");
    EXPECT_TRUE(std::any_of(about.items.begin(), about.items.end(),
                            [](const ui::FormItem& item) { return item.text == "VORNReplay Version 1.0"; }));
}

// The dialog the File commands show, configured as the program has it.
TEST(StreamFileDialog, OneVrnFilterAnExistingFileNoOwnerNoTitle)
{
    std::unique_ptr<QFileDialog> dialog = replay::CreateStreamFileDialog();
    EXPECT_EQ(dialog->nameFilters(), QStringList{"VRN Files (*.vrn *.VRN)"});
    EXPECT_EQ(dialog->selectedNameFilter(), "VRN Files (*.vrn *.VRN)");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    // No title and no folder of the program's own: the toolkit's defaults,
    // as an open dialog given none has them.
    QFileDialog plain;
    plain.setAcceptMode(QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->windowTitle(), plain.windowTitle());
    EXPECT_EQ(dialog->directory(), plain.directory());
}

// The program's own chooser gives the path the operator accepts, and
// nothing for a cancel.
TEST_F(VornReplay, TheFileOpenDialogGivesTheChosenPathOrNothing)
{
    const std::string path = WriteFile("chosen.vrn", CountingBytes(16, 0));
    const auto answer = [](bool accept, const QString& file) {
        QTimer::singleShot(0, [accept, file] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (!accept) {
                dialog->reject();
                return;
            }
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        });
    };
    answer(false, {});
    EXPECT_EQ(replay::ChooseStreamFile(), std::nullopt);
    answer(true, QString::fromStdString(path));
    const std::optional<QString> chosen = replay::ChooseStreamFile();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(*chosen).canonicalFilePath(), QFileInfo(QString::fromStdString(path)).canonicalFilePath());
}

enum class Step { Open, Close, ChooseA, ChooseB, CancelA, Choose260, Choose261, Read, Stop };

struct MenuCase {
    const char* name;
    std::vector<Step> steps;
    bool commandsGrayed;   // Status, Control, About
    bool readGrayed;
};

void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplayMenu : public VornReplay, public ::testing::WithParamInterface<MenuCase> {
protected:
    std::string PathOfLength(size_t length)
    {
        const std::string prefix = m_directory + "/";
        return prefix + std::string(length - prefix.size() - 4, 'p') + ".vrn";
    }
    void Run(Step step)
    {
        switch (step) {
        case Step::Open:
        case Step::Close: PressOpenClose(); break;
        case Step::ChooseA: Choose(true, WriteFile("a.vrn", CountingBytes(0x30000, 0xA1000000))); break;
        case Step::ChooseB: Choose(false, WriteFile("b.vrn", CountingBytes(0x30000, 0xB1000000))); break;
        case Step::CancelA: Choose(true, std::nullopt); break;
        case Step::Choose260: Choose(true, PathOfLength(260)); break;   // no such file: a failed open
        case Step::Choose261: Choose(true, PathOfLength(261)); break;
        case Step::Read: PressRead(); break;
        case Step::Stop: PressReadWithReport(kReportA); break;
        }
    }
};

TEST_P(ReplayMenu, StatesFollowTheSteps)
{
    StartReplay(kSlowLine);
    for (Step step : GetParam().steps)
        Run(step);
    for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT})
        EXPECT_EQ(MenuGrayed(id), GetParam().commandsGrayed) << id;
    EXPECT_EQ(MenuGrayed(ID_READ), GetParam().readGrayed);
    EXPECT_FALSE(MenuGrayed(ID_FILE_STREAM_A));
    EXPECT_FALSE(MenuGrayed(ID_FILE_STREAM_B));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplayMenu,
    ::testing::Values(
        MenuCase{"AtStart", {}, true, true},
        MenuCase{"Open", {Step::Open}, false, true},
        MenuCase{"FileChosenWithTheCardClosed", {Step::ChooseA}, false, false},
        // Open installs a fresh menu with only Status, Control and About.
        MenuCase{"FileChosenThenOpen", {Step::ChooseA, Step::Open}, false, true},
        MenuCase{"OpenThenFileChosen", {Step::Open, Step::ChooseB}, false, false},
        MenuCase{"ChoiceCancelled", {Step::Open, Step::CancelA}, false, true},
        MenuCase{"PathOf260Characters", {Step::Open, Step::Choose260}, false, false},
        MenuCase{"PathLongerThan260Characters", {Step::Open, Step::Choose261}, false, true},
        MenuCase{"Replaying", {Step::Open, Step::ChooseA, Step::Read}, false, false},
        MenuCase{"Stopped", {Step::Open, Step::ChooseA, Step::Read, Step::Stop}, false, true},
        MenuCase{"StoppedThenFileChosen", {Step::Open, Step::ChooseA, Step::Read, Step::Stop, Step::ChooseB},
                 false, false},
        MenuCase{"ClosedAfterAChoice", {Step::Open, Step::ChooseA, Step::Close}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Close during a replay stops the player (waiting for its worker) but not
// the replay: the next Read after a new Open and choice runs the stop
// sequence, which waits its full 6 s for the new worker, idle at its gate.
TEST_F(VornReplay, CloseDuringAReplayStopsThePlayerAndTheNextReadStops)
{
    ReplayUntilFirstPass(10 * kLineRate);
    CStreamPlayer* player = g_pPlayer;
    ASSERT_NE(player, nullptr);

    PressOpenClose();
    EXPECT_EQ(g_pPlayer, nullptr);
    EXPECT_EQ(App().Engine().m_pPlayer, nullptr);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_TRUE(Running());
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
    EXPECT_TRUE(MenuGrayed(ID_READ));

    PressOpenClose();
    ASSERT_NE(g_pPlayer, nullptr);
    Choose(true, WriteFile("again.vrn", CountingBytes(0x10000, 0xA2000000)));
    const size_t sent = SentBlocks(0);
    QElapsedTimer timer;
    timer.start();
    PressRead();
    EXPECT_GE(timer.elapsed(), 5900);
    EXPECT_FALSE(Running());
    EXPECT_TRUE(MenuGrayed(ID_READ));
    EXPECT_EQ(SentBlocks(0), sent);
    EXPECT_EQ(m_card->ControlWord(1), 0u);
}

// The window's close ends the program at once: no stop sequence and no
// Close (the card still plays, the session is open), but no worker runs on.
TEST_F(VornReplay, ClosingTheWindowDuringAReplayLeavesTheSessionButNoWorker)
{
    ReplayUntilFirstPass(10 * kLineRate);
    MainDlg().close();
    ProcessEvents();
    EXPECT_TRUE(App().MainWindowDestroyed());
    EXPECT_FALSE(MainDlg().isVisible());
    EXPECT_TRUE(MainDlg().m_bOpen);
    EXPECT_TRUE(Running());
    EXPECT_EQ(m_card->ControlWord(2) & 0x1, 0x1u);   // stream A still plays
    EXPECT_EQ(g_pPlayer, nullptr);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_FALSE(m_app->Session().PollerRunning());
}

// A termination signal, unlike the window's close, stops the replay (its
// stop sequence: both outputs stopped and held in reset, control word 1
// back to 0) and closes the session before the program ends.
TEST_F(VornReplay, TerminationSignalStopsTheReplayAndClosesTheCard)
{
    plat::testing::CTraceCapture traces;
    ReplayUntilFirstPass(10 * kLineRate);
    const auto closeOnSignals = frame::CloseOnSignals(App());
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(WaitFor([this] { return App().MainWindowDestroyed(); }, 10000));
    EXPECT_FALSE(Running());
    EXPECT_FALSE(MainDlg().m_bOpen) << "the card session is closed";
    EXPECT_EQ(g_hDevice, 0);
    EXPECT_EQ(g_pPlayer, nullptr);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_EQ(m_card->ControlWord(2) & 0xC3, 0xC0u) << "outputs stopped and held in reset";
    EXPECT_EQ(m_card->ControlWord(1), 0u);
    EXPECT_TRUE(traces.Has("VORNReplay: SIGTERM received: stopping, closing the card and ending\n"));
}

TEST_F(VornReplay, ProgramEndDuringAReplayEndsEveryWorker)
{
    ReplayUntilFirstPass(10 * kLineRate);
    m_app.reset();   // what the end of the process runs
    EndProcess();
    EXPECT_EQ(g_pPlayer, nullptr);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_EQ(g_hTransferIdleEvent, 0u);
}

// What the operator sees during a replay: the session text, the register
// dump and the heartbeat; the message line is never written.
TEST_F(VornReplay, ScreenshotOfTheMainDialogDuringAReplay)
{
    ReplayUntilFirstPass(10 * kLineRate);
    ASSERT_TRUE(WaitFor([this] { return Field(IDC_DUMP).size() > 10; }));
    EXPECT_EQ(Field(IDC_MESSAGE), "No Message");
    EXPECT_EQ(Field(IDC_ERRORLINE), "No Error");
    const QString dir = QStringLiteral(VORN_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(MainDlg().grab().save(dir + "/vornreplay-main.png"));
}

} // namespace
