// VORNInterrupt on the frame with its real dialogs, on the simulated card
// through the real driver: the main dialog and its menu, the Open sequence,
// the start and stop sequences of both tests as the card sees them, the menu
// states of the tests, Close during a test, the poll loop's stop, the
// register dump and what the operator sees during a test.
#include "interrupt/tests/interruptfixture.h"

#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "interrupt/transfertester.h"
#include "platform/event.h"
#include "status/lightctrl1.h"
#include "status/pollloop.h"
#include "status/statusdlg.h"
#include "status/sdaboutdlg.h"
#include "status/statusids.h"
#include "driver/device.h"
#include "embed/embed.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <set>
#include <thread>

using frame::ID_ABOUT;
using frame::ID_CONTROL;
using frame::ID_READ_TEST;
using frame::ID_STATUS;
using frame::ID_WRITE_TEST;
using frametest::MailboxWrite;

namespace interrupttest {
namespace {

constexpr int kAllItems[] = {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_READ_TEST, ID_WRITE_TEST};

using VornInterrupt = CInterruptFixture;

TEST_F(VornInterrupt, MainDialogMenuAndAboutTexts)
{
    StartInterrupt(Rate(256000));
    EXPECT_EQ(MainDlg().windowTitle(), "VORNInterrupt");
    EXPECT_EQ(MainDlg().GetForm().id, 102);
    EXPECT_EQ(MainDlg().GetForm().cx, 259);
    EXPECT_EQ(MainDlg().GetForm().cy, 231);
    ASSERT_NE(MainDlg().CurrentMenu(), nullptr);
    std::vector<std::string> items;
    for (const ui::MenuItem& item : MainDlg().CurrentMenu()->Items())
        items.push_back(item.text);
    EXPECT_EQ(items, (std::vector<std::string>{"Status", "Control", "About", "Read", "Write"}));
    for (int id : {IDC_ERRORLINE, IDC_MESSAGE})
        EXPECT_EQ(Field(id), id == IDC_ERRORLINE ? "No Error" : "No Message");

    // The window-menu item opens the program's About box.
    ASSERT_TRUE(MainDlg().SystemMenuItems().contains("&About VORNInterrupt..."));
    QString caption;
    QStringList texts;
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            caption = box->windowTitle();
            for (QLabel* label : box->findChildren<QLabel*>())
                texts << label->text();
            box->close();
        }
    });
    MainDlg().TriggerSystemCommand(frame::IDM_ABOUTBOX);
    EXPECT_EQ(caption, "About VORNInterrupt");
    EXPECT_TRUE(texts.contains("VORNInterrupt Version 1.0")) << texts.join("|").toStdString();

    // The card About dialog: the card number of the last poll in "%x".
    PressOpenClose();
    ASSERT_TRUE(WaitFor([this] { return Field(IDC_DUMP) != " "; }));
    MainDlg().TriggerMenuCommand(ID_ABOUT);
    ProcessEvents();
    EXPECT_TRUE(App().m_pCardAboutDlg->isVisible());
    EXPECT_EQ(App().m_pCardAboutDlg->ItemText(1056).toStdString(), "12a");
    App().m_pCardAboutDlg->hide();
}

// The initial words of the interrupt test form, and the session events
// made only once the card is open: their handles count on from the
// interrupt events of OpenDevice.
TEST_F(VornInterrupt, OpenSendsTheInitialWordsAndCreatesTheEventsAfterTheCard)
{
    StartInterrupt(Rate(256000));
    PressOpenClose();
    const std::vector<MailboxWrite> expected = {
        {2, 0x01000040}, {2, 0x00000280}, {4, 0x00000820}, {4, 0x00000820},
        {2, 0x01000280}, {2, 0x01000280}, {2, 0x010002C0}, {2, 0x01000283}};
    EXPECT_EQ(MailboxWrites(), expected);

    plat::EventHandle lastInterruptEvent = 0;
    for (plat::EventHandle event : g_hIntEvents)
        lastInterruptEvent = std::max(lastInterruptEvent, event);
    ASSERT_NE(lastInterruptEvent, 0u);
    const plat::EventHandle sessionEvents[] = {g_hStatusEvent, g_hFifoReadDone, g_hFifoWriteDone,
                                               g_hTransferEvent, g_hDataReady};
    for (plat::EventHandle event : sessionEvents) {
        EXPECT_TRUE(plat::IsEvent(event));
        EXPECT_GT(event, lastInterruptEvent) << "created before the card was opened";
    }
    // In their order of creation.
    EXPECT_TRUE(std::is_sorted(std::begin(sessionEvents), std::end(sessionEvents)));
    EXPECT_NE(g_pIntMonitor, nullptr);
    ASSERT_NE(g_pTester, nullptr);
    EXPECT_TRUE(g_pTester->Running());
    EXPECT_TRUE(WaitFor([this] { return WorkerAtGate(); }));
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Close");

    PressOpenClose();
    EXPECT_EQ(g_pTester, nullptr);
    for (plat::EventHandle event : sessionEvents)
        EXPECT_FALSE(plat::IsEvent(event));
    EXPECT_EQ(g_hTransferEvent, 0u);
}

// The menu through the tests' commands: the other test's item is grayed
// while a test runs and cannot start it; after a stop both can start again.
struct MenuCase {
    const char* name;
    std::vector<int> commands;   // 1001 Open/Close, 32774 Read, 32775 Write
    std::set<int> grayed;
    bool writeTest;
    bool readTest;
};

void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuStates : public CInterruptFixture, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuStates, ItemsAndFlagsAfterTheCommands)
{
    const MenuCase& c = GetParam();
    StartInterrupt(Rate(256000));
    for (int command : c.commands) {
        if (command == IDC_OPENCLOSE)
            PressOpenClose();
        else if (command == ID_READ_TEST)
            PressRead();
        else
            PressWrite();
    }
    for (int id : kAllItems)
        EXPECT_EQ(MenuGrayed(id), c.grayed.count(id) == 1) << id;
    EXPECT_EQ(Dlg().m_bWriteTest.load(), c.writeTest);
    EXPECT_EQ(Dlg().m_bReadTest.load(), c.readTest);
}

const std::set<int> kAll(std::begin(kAllItems), std::end(kAllItems));

INSTANTIATE_TEST_SUITE_P(
    Tests, MenuStates,
    ::testing::Values(
        MenuCase{"Closed", {}, kAll, false, false},
        MenuCase{"OpenIdle", {IDC_OPENCLOSE}, {}, false, false},
        MenuCase{"WriteRuns", {IDC_OPENCLOSE, ID_WRITE_TEST}, {ID_READ_TEST}, true, false},
        MenuCase{"WriteStopped", {IDC_OPENCLOSE, ID_WRITE_TEST, ID_WRITE_TEST}, {}, false, false},
        MenuCase{"ReadRuns", {IDC_OPENCLOSE, ID_READ_TEST}, {ID_WRITE_TEST}, false, true},
        MenuCase{"ReadStopped", {IDC_OPENCLOSE, ID_READ_TEST, ID_READ_TEST}, {}, false, false},
        MenuCase{"ReadCannotStartDuringWrite", {IDC_OPENCLOSE, ID_WRITE_TEST, ID_READ_TEST},
                 {ID_READ_TEST}, true, false},
        MenuCase{"WriteCannotStartDuringRead", {IDC_OPENCLOSE, ID_READ_TEST, ID_WRITE_TEST},
                 {ID_WRITE_TEST}, false, true},
        MenuCase{"BothAgainAfterTheirStops",
                 {IDC_OPENCLOSE, ID_WRITE_TEST, ID_WRITE_TEST, ID_READ_TEST, ID_READ_TEST, ID_WRITE_TEST},
                 {ID_READ_TEST}, true, false},
        MenuCase{"CloseDuringWrite", {IDC_OPENCLOSE, ID_WRITE_TEST, IDC_OPENCLOSE}, kAll, false, false},
        MenuCase{"CloseDuringRead", {IDC_OPENCLOSE, ID_READ_TEST, IDC_OPENCLOSE}, kAll, false, false},
        MenuCase{"NoTestWhileClosed", {ID_WRITE_TEST, ID_READ_TEST}, kAll, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A start and a stop of one test, each from a fresh session, as the card's
// register log shows them; the card's control words after the stop.
struct SequenceCase {
    const char* name;
    int command;
    std::vector<std::string> start;
    std::vector<std::string> stop;
    uint32_t control2After;   // as the card applied it
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class TestSequences : public CInterruptFixture, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(TestSequences, StartThenStopLeaveTheCardStoppedInReset)
{
    const SequenceCase& c = GetParam();
    StartInterrupt(Rate(256000));   // no buffer-ready report within the test
    PressOpenClose();
    m_card->ClearWriteLog();
    c.command == ID_READ_TEST ? PressRead() : PressWrite();
    ASSERT_TRUE(WaitFor([this] { return !App().Engine().PrefillRunning(); }));
    EXPECT_EQ(Trace(), c.start);

    m_card->ClearWriteLog();
    c.command == ID_READ_TEST ? PressRead() : PressWrite();
    EXPECT_EQ(Trace(), c.stop);
    EXPECT_EQ(m_card->ControlWord(1), 0u);
    EXPECT_EQ(m_card->ControlWord(2), c.control2After);
    for (int id : kAllItems)
        EXPECT_FALSE(MenuGrayed(id)) << id;
    EXPECT_TRUE(WaitFor([this] { return WorkerAtGate(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Tests, TestSequences,
    ::testing::Values(
        // Control word 2 after Open: 0x01000283.
        SequenceCase{"WriteThenWrite", ID_WRITE_TEST,
                     {"mb2 01000EC0", "mb1 00000100", "mb1 01340100", "mb1 00340100",
                      "icsr 00005F00", "mb2 01000E00", "mb1 00340000", "mb2 01000E03"},
                     {"icsr 00000F00", "mb1 01000000", "mb1 00000000", "mb2 01000EC0"},
                     // Both streams stopped and held in reset, both record bits set.
                     0x01000EC0},
        SequenceCase{"ReadThenRead", ID_READ_TEST,
                     Concat({{"mb2 010003C0", "mb1 01340000", "mb1 00340000", "icsr 00008000",
                              "mb2 01000200", "mb2 01000224"},
                             Repeat("wr 00010000", 16),
                             {"mb2 01000200", "mb2 01000228"},
                             Repeat("wr 00010000", 16),
                             {"mb2 01000200", "icsr 00009F00", "mb2 01000203"}}),
                     {"icsr 00000F00", "mb1 01000000", "mb1 00000000", "mb2 010002C0"},
                     0x010002C0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each start puts "No Error" and "No Message" into the two lines; a stop
// leaves them.
class StartClearsTheLines : public CInterruptFixture, public ::testing::WithParamInterface<int> {};

TEST_P(StartClearsTheLines, ErrorAndMessageLine)
{
    const int command = GetParam();
    StartInterrupt(Rate(256000));
    PressOpenClose();
    for (int round = 0; round < 2; ++round) {
        MainDlg().SetFieldText(IDC_ERRORLINE, "Interrupt:AMCC Error interrupt received");
        MainDlg().SetFieldText(IDC_MESSAGE, "an earlier message");
        command == ID_READ_TEST ? PressRead() : PressWrite();
        EXPECT_EQ(Field(IDC_ERRORLINE), "No Error");
        EXPECT_EQ(Field(IDC_MESSAGE), "No Message");

        MainDlg().SetFieldText(IDC_ERRORLINE, "kept");
        command == ID_READ_TEST ? PressRead() : PressWrite();
        EXPECT_EQ(Field(IDC_ERRORLINE), "kept");
        EXPECT_EQ(Field(IDC_MESSAGE), "No Message");
    }
}

INSTANTIATE_TEST_SUITE_P(Tests, StartClearsTheLines, ::testing::Values(ID_READ_TEST, ID_WRITE_TEST),
                         [](const auto& info) {
                             return std::string(info.param == ID_READ_TEST ? "Read" : "Write");
                         });

// Close during a running test: the test's stop sequence goes first (its
// flag cleared), no block moves after it, then the session ends.
class CloseDuringATest : public CInterruptFixture, public ::testing::WithParamInterface<int> {};

TEST_P(CloseDuringATest, StopsTheTestFirst)
{
    const int command = GetParam();
    StartInterrupt(Rate(4000000));
    PressOpenClose();
    command == ID_READ_TEST ? PressRead() : PressWrite();
    CTransferTester* tester = g_pTester;
    ASSERT_NE(tester, nullptr);
    ASSERT_TRUE(WaitFor([tester] { return tester->PassCount() >= 3; }));
    m_card->ClearWriteLog();

    PressOpenClose();
    EXPECT_FALSE(Dlg().m_bWriteTest);
    EXPECT_FALSE(Dlg().m_bReadTest);
    EXPECT_EQ(g_pTester, nullptr);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_EQ(g_hTransferEvent, 0u);
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
    for (int id : kAllItems)
        EXPECT_TRUE(MenuGrayed(id)) << id;

    // A buffer-ready report already on its way when the stop turns the
    // mailbox interrupt off still reaches the monitor, which turns it off
    // again: the same value, anywhere after the stop's own write.
    std::vector<std::string> trace = Trace();
    const auto stop = std::find(trace.begin(), trace.end(), "icsr 00000F00");
    ASSERT_NE(stop, trace.end()) << "no stop sequence";
    trace.erase(std::remove(stop + 1, trace.end(), "icsr 00000F00"), trace.end());
    ASSERT_GE(trace.end() - stop, 4);
    EXPECT_EQ(*(stop + 1), "mb1 01000000");
    EXPECT_EQ(*(stop + 2), "mb1 00000000");
    EXPECT_EQ(*(stop + 3), command == ID_READ_TEST ? "mb2 010002C0" : "mb2 01000EC0");
    for (auto it = stop + 4; it != trace.end(); ++it) {
        EXPECT_NE(it->substr(0, 3), "rd ") << "a block after the stop";
        EXPECT_NE(it->substr(0, 3), "wr ") << "a block after the stop";
        EXPECT_NE(it->substr(0, 3), "mb2") << "a control word 2 send after the stop's";
    }
    EXPECT_EQ(m_card->ControlWord(1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tests, CloseDuringATest, ::testing::Values(ID_READ_TEST, ID_WRITE_TEST),
                         [](const auto& info) {
                             return std::string(info.param == ID_READ_TEST ? "Read" : "Write");
                         });

// g_bPollStop set at a poll's first status read: both tasks end before
// their next read and show nothing, so the Stream Status dialog keeps what
// it showed (here: every LED red, as a new light control shows, and the
// framing texts of the form).
TEST_F(VornInterrupt, PollStopDuringAPollTaskLeavesTheStreamStatusDialog)
{
    StartInterrupt(Rate(256000));
    status::CStatusDlg& statusDlg = *App().m_pStatusDlg;
    const std::string framingA = statusDlg.ItemText(status::IDC_A_FRAMING_TYPE).toStdString();
    const std::string framingB = statusDlg.ItemText(status::IDC_B_FRAMING_TYPE).toStdString();
    auto ledStates = [&statusDlg] {
        std::vector<int> states;
        for (int id : statusDlg.LedIds()) {
            status::CLightctrl1* led = statusDlg.Led(id);
            embed::Variant value;
            if (!led || !led->Control() || led->Control()->GetProperty(1, &value) != embed::S_OK)
                states.push_back(-1);
            else
                states.push_back(value.value);
        }
        return states;
    };
    const std::vector<int> before = ledStates();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(std::count(before.begin(), before.end(), status::LedRed),
              static_cast<long>(before.size())) << "the light control is not registered";

    // The first request that is not the user-interface thread's is a poll
    // task's first status request.
    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<bool> stopped{false};
    drv::SetRequestObserver([&](drv::DeviceHandle, uint32_t, const std::vector<uint8_t>&,
                                const std::vector<uint8_t>&) {
        if (std::this_thread::get_id() != uiThread && !stopped.exchange(true))
            status::g_bPollStop = true;
    });
    PressOpenClose();
    const bool sawPoll = WaitFor([&] { return stopped.load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));   // a poll period and more
    drv::SetRequestObserver({});
    ASSERT_TRUE(sawPoll);
    ProcessEvents();

    EXPECT_EQ(ledStates(), before);
    EXPECT_EQ(statusDlg.ItemText(status::IDC_A_FRAMING_TYPE).toStdString(), framingA);
    EXPECT_EQ(statusDlg.ItemText(status::IDC_B_FRAMING_TYPE).toStdString(), framingB);
    // The heartbeat goes before the reads; the register dump after them.
    EXPECT_EQ(Field(IDC_HEARTBEAT), "tick");
    EXPECT_EQ(Field(IDC_DUMP), " ");
    PressOpenClose();
    EXPECT_FALSE(m_app->Session().PollerRunning());
}

// What the operator sees during a Write test: the register dump of every
// poll (23 lines, the mailbox status line with one blank before the dash),
// the heartbeat, the lines, and a screenshot of it.
TEST_F(VornInterrupt, RegisterDumpAndScreenshotDuringAWriteTest)
{
    StartInterrupt(Rate(2000000));
    PressOpenClose();
    PressWrite();
    CTransferTester* tester = g_pTester;
    ASSERT_NE(tester, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tester->PassCount() >= 2 && Field(IDC_DUMP) != " "; }));
    ASSERT_TRUE(WaitFor([&] { return Field(IDC_DUMP).find("IncomingMailbox3,3 - 3000012A") != std::string::npos; }));

    const std::string dump = Field(IDC_DUMP);
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = dump.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(dump.substr(from, end - from));
    EXPECT_EQ(from, dump.size()) << "every line ends in \\r\\n";
    ASSERT_EQ(lines.size(), 23u);
    const std::string status = "MailboxStatus - ";
    EXPECT_TRUE(lines[8].size() == status.size() + 8 && lines[8].compare(0, status.size(), status) == 0
                && lines[8].find_first_not_of("0123456789ABCDEF", status.size()) == std::string::npos)
        << lines[8];
    EXPECT_EQ(lines[0].substr(0, 19), "OutgoingMailbox1 - ");
    EXPECT_EQ(lines[9].substr(0, 24), "InterruptControlStatus- ");
    EXPECT_EQ(lines[22].substr(0, 21), "IncomingMailbox4,0 - ");
    EXPECT_EQ(Field(IDC_ERRORLINE), "No Error");
    EXPECT_TRUE(Field(IDC_HEARTBEAT) == "tick" || Field(IDC_HEARTBEAT) == "tock");

    const QString dir = QStringLiteral(VORN_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(MainDlg().grab().save(dir + "/vorninterrupt-main.png"));
    PressWrite();
}

// Without a card every request fails and reports itself; the Write test
// still runs both sequences and Close ends the session.
TEST_F(VornInterrupt, WithoutACardTheWriteTestStillStartsAndStops)
{
    StartInterruptWithoutCard();
    PressOpenClose();
    PressWrite();
    EXPECT_TRUE(Dlg().m_bWriteTest);
    EXPECT_TRUE(MenuGrayed(ID_READ_TEST));
    PressWrite();
    EXPECT_FALSE(Dlg().m_bWriteTest);
    EXPECT_EQ(Field(IDC_ERRORLINE), "WriteMailBox()failed 9");
    PressOpenClose();
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
    EXPECT_EQ(g_pTester, nullptr);
}

} // namespace
} // namespace interrupttest
