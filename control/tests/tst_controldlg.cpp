// The Command dialog's words as the card receives them, through the real
// driver path and the simulated card.
#include "control/controlbits.h"
#include "control/controldlg.h"
#include "control/controlform.h"
#include "control/controlids.h"
#include "control/initialwords.h"
#include "control/tests/cardsession.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <mutex>
#include <set>

using namespace control;

namespace {

class CommandDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_session.OpenResult(), 0u);
        m_dlg.Create();
    }

    void SetShadows(uint32_t control2, uint32_t control4)
    {
        auto& main = m_session.MainDlg();
        std::lock_guard<std::mutex> lock(main.m_controlLock);
        main.m_dwControl2 = control2;
        main.m_dwControl4 = control4;
    }

    vorntest::CCardSession m_session;
    CControlDlg m_dlg;
};

// One operator action and what the card must receive for it.
struct CommandCase {
    const char* name;
    uint32_t control2;               // m_dwControl2 before the action
    std::vector<int> selected;       // buttons selected before (by the program)
    std::array<int, 4> trackbars;    // A lower, A upper, B lower, B upper before
    bool release;                    // false: click button id; true: release trackbar id
    int id;
    int position;                    // trackbar release position
    std::vector<uint32_t> mailbox2;
    std::vector<uint32_t> mailbox4;
    std::array<int, 4> trackbarsAfter;   // -1: not checked
};

constexpr std::array<int, 4> kBars{31, 32, 31, 32};
constexpr std::array<int, 4> kAny{-1, -1, -1, -1};

std::ostream& operator<<(std::ostream& out, const CommandCase& c)
{
    return out << c.name;
}

class CommandWordsTest : public CommandDialogTest,
                         public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandWordsTest, CardReceivesTheWords)
{
    const CommandCase& c = GetParam();
    SetShadows(c.control2, 0);
    for (int id : c.selected)
        m_dlg.CheckButton(id);
    const int bars[4] = {IDC_A_LOWER, IDC_A_UPPER, IDC_B_LOWER, IDC_B_UPPER};
    for (int i = 0; i < 4; ++i)
        m_dlg.SetTrackbarPos(bars[i], c.trackbars[i]);
    ASSERT_TRUE(m_session.Card().MailboxWrites(2).empty());

    if (c.release)
        m_dlg.ReleaseTrackbarAt(c.id, c.position);
    else
        m_dlg.ClickButton(c.id);

    EXPECT_EQ(m_session.Card().MailboxWrites(2), c.mailbox2);
    EXPECT_EQ(m_session.Card().MailboxWrites(4), c.mailbox4);
    EXPECT_TRUE(m_session.Card().MailboxWrites(1).empty());
    if (!c.mailbox2.empty()) {
        EXPECT_EQ(m_session.MainDlg().Shadow(ControlWord::Control2), c.mailbox2.back());
    }
    if (!c.mailbox4.empty()) {
        EXPECT_EQ(m_session.MainDlg().Shadow(ControlWord::Control4), c.mailbox4.back());
    }
    for (int i = 0; i < 4; ++i) {
        if (c.trackbarsAfter[i] >= 0) {
            EXPECT_EQ(m_dlg.TrackbarPos(bars[i]), c.trackbarsAfter[i]) << "trackbar " << bars[i];
        }
    }
}

const CommandCase kCommandCases[] = {
    {"InhibitA", 0x1000283, {}, kBars, false, IDC_A_OUTPUT_INHIBIT, 0, {0x1100283}, {}, kAny},
    {"NormalA", 0x1100283, {IDC_A_OUTPUT_INHIBIT}, kBars, false, IDC_A_OUTPUT_NORMAL, 0,
     {0x1000283}, {}, kAny},
    {"InhibitB", 0x1000283, {}, kBars, false, IDC_B_OUTPUT_INHIBIT, 0, {0x1200283}, {}, kAny},
    {"BypassOnA", 0x1000283, {}, kBars, false, IDC_A_BYPASS_ON, 0, {0x1001683}, {}, kAny},
    // While recording (both record bits set) "Off" clears stream A's bypass
    // and record bits and leaves stream B's record bit.
    {"BypassOffAWhileRecording", 0x1001C83, {IDC_A_BYPASS_ON}, kBars, false, IDC_A_BYPASS_OFF, 0,
     {0x1000883}, {}, kAny},
    {"BypassOnB", 0x1000283, {}, kBars, false, IDC_B_BYPASS_ON, 0, {0x1002A83}, {}, kAny},
    {"InternalClockA", 0x1000283, {}, kBars, false, IDC_A_CLOCK_INTERNAL, 0, {0x1040283}, {}, kAny},
    {"ExternalClockB", 0x1080283, {IDC_B_CLOCK_INTERNAL}, kBars, false, IDC_B_CLOCK_EXTERNAL, 0,
     {0x1000283}, {}, kAny},
    {"ImpedanceHigh", 0x1000283, {IDC_IMPEDANCE_TERMINATE}, kBars, false, IDC_IMPEDANCE_HIGH, 0,
     {0x0000283}, {}, kAny},
    {"StiNiA", 0x1000283, {}, kBars, false, IDC_A_STI_NI, 0,
     {0x100C283, 0x100C2C2, 0x100C283}, {}, kAny},
    {"G704AFromStiNi", 0x100C283, {IDC_A_STI_NI}, kBars, false, IDC_A_G704, 0,
     {0x1800283, 0x18002C2, 0x1800283}, {}, kAny},
    // Stream B ends stopped and out of reset.
    {"EtiNiB", 0x1000283, {}, kBars, false, IDC_B_ETI_NI, 0,
     {0x1020283, 0x1020281, 0x1020201}, {}, kAny},
    {"StiNaB", 0x1000283, {}, kBars, false, IDC_B_STI_NA, 0,
     {0x9030283, 0x9030281, 0x9030201}, {}, kAny},
    {"Manual", 0x1000283, {IDC_FRAMING_AUTO}, kBars, false, IDC_FRAMING_MANUAL, 0,
     {0x1000083, 0x10000C0, 0x1000083}, {}, kAny},
    {"Auto", 0x1000083, {IDC_FRAMING_MANUAL}, kBars, false, IDC_FRAMING_AUTO, 0,
     {0x1000283, 0x10002C0, 0x1000283}, {}, kAny},
    // A click on the button already selected runs the handler again.
    {"ResendSelectedInhibit", 0x1100283, {IDC_A_OUTPUT_INHIBIT}, kBars, false,
     IDC_A_OUTPUT_INHIBIT, 0, {0x1100283}, {}, kAny},
    {"ResendSelectedFrameCode", 0x100C283, {IDC_A_STI_NI}, kBars, false, IDC_A_STI_NI, 0,
     {0x100C283, 0x100C2C2, 0x100C283}, {}, kAny},
    // The released trackbar drags the other one of its stream along.
    {"UpperABelowLower", 0x1000283, {}, kBars, true, IDC_A_UPPER, 10, {}, {0x28A},
     {10, 10, 31, 32}},
    {"LowerBAboveUpper", 0x1000283, {}, {32, 32, 32, 32}, true, IDC_B_LOWER, 40, {}, {0xA28},
     {32, 32, 40, 40}},
    {"LowerAWithinRange", 0x1000283, {}, kBars, true, IDC_A_LOWER, 20, {}, {20 + (32 << 6)},
     {20, 32, 31, 32}},
    // A position above 63 is sent as 63 and never spills out of its field.
    {"UpperAAbove63", 0x1000283, {}, kBars, true, IDC_A_UPPER, 100, {}, {31 + (63 << 6)},
     {31, 100, 31, 32}},
    {"LowerBAbove63", 0x1000283, {}, kBars, true, IDC_B_LOWER, 80, {}, {0xFFF},
     {31, 32, 80, 80}},
};

INSTANTIATE_TEST_SUITE_P(CommandDialog, CommandWordsTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandDialogTest, ThresholdWriteKeepsTheBitsAboveTheFields)
{
    SetShadows(0x1000283, 0x7000 | 0xFFF);
    m_dlg.SetTrackbarPos(IDC_A_LOWER, 5);
    m_dlg.ReleaseTrackbarAt(IDC_A_UPPER, 6);
    EXPECT_EQ(m_session.Card().MailboxWrites(4), (std::vector<uint32_t>{0x7000 | 5 | (6 << 6)}));
}

// Every exclusive group of the form, first button first.
const std::vector<std::vector<int>> kGroups = {
    {IDC_FRAMING_AUTO, IDC_FRAMING_MANUAL},
    {IDC_IMPEDANCE_HIGH, IDC_IMPEDANCE_TERMINATE},
    {IDC_A_CLOCK_EXTERNAL, IDC_A_CLOCK_INTERNAL},
    {IDC_A_BYPASS_ON, IDC_A_BYPASS_OFF},
    {IDC_A_OUTPUT_NORMAL, IDC_A_OUTPUT_INHIBIT},
    {IDC_A_ETI_NA, IDC_A_STI_NA, IDC_A_ETI_NI, IDC_A_STI_NI, IDC_A_UNFRAMED, IDC_A_G704},
    {IDC_B_CLOCK_EXTERNAL, IDC_B_CLOCK_INTERNAL},
    {IDC_B_BYPASS_ON, IDC_B_BYPASS_OFF},
    {IDC_B_OUTPUT_NORMAL, IDC_B_OUTPUT_INHIBIT},
    {IDC_B_ETI_NA, IDC_B_STI_NA, IDC_B_ETI_NI, IDC_B_STI_NI, IDC_B_UNFRAMED, IDC_B_G704},
};

TEST_F(CommandDialogTest, TenExclusiveGroupsAndProgramSelectionSendsNothing)
{
    // Start with the first button of every group selected.
    for (const auto& group : kGroups)
        m_dlg.CheckButton(group.front());
    for (size_t g = 0; g < kGroups.size(); ++g) {
        for (int id : kGroups[g]) {
            m_dlg.CheckButton(id);
            for (int other : kGroups[g])
                EXPECT_EQ(m_dlg.IsChecked(other), other == id) << "group of " << id;
        }
        // The other groups keep their choice.
        for (size_t h = 0; h < kGroups.size(); ++h) {
            if (h != g) {
                EXPECT_TRUE(m_dlg.IsChecked(h < g ? kGroups[h].back() : kGroups[h].front()));
            }
        }
    }
    m_dlg.SetTrackbarPos(IDC_A_UPPER, 50);
    EXPECT_TRUE(m_session.ControlWrites().empty());
}

TEST_F(CommandDialogTest, FormHasTheCommandLayout)
{
    const ui::Form& form = ControlForm();
    EXPECT_EQ(form.caption, "Command");
    EXPECT_EQ(form.cx, 226);
    EXPECT_EQ(form.cy, 297);
    EXPECT_EQ(form.fontName, "Small Fonts");
    EXPECT_EQ(form.pointSize, 7);
    std::set<int> radios, trackbars;
    for (const auto& item : form.items) {
        if (item.kind == ui::ItemKind::RadioButton)
            radios.insert(item.id);
        if (item.kind == ui::ItemKind::Trackbar)
            trackbars.insert(item.id);
    }
    EXPECT_EQ(radios.size(), 28u);
    EXPECT_EQ(trackbars, (std::set<int>{IDC_A_LOWER, IDC_A_UPPER, IDC_B_LOWER, IDC_B_UPPER}));
    for (const auto& group : kGroups) {
        for (int id : group)
            EXPECT_EQ(form.Find(id)->groupStart, id == group.front()) << id;
    }
}

TEST_F(CommandDialogTest, OperatorCloseOnlyHides)
{
    m_dlg.show();
    ASSERT_TRUE(m_dlg.isVisible());
    m_dlg.close();
    EXPECT_FALSE(m_dlg.isVisible());
    m_dlg.show();
    EXPECT_TRUE(m_dlg.isVisible());
    m_dlg.hide();
}

// InitialControlWords in both forms: the card's control-register writes in
// order, as (mailbox, value); no status request and no interrupt control
// value is sent.
struct InitialCase {
    const char* name;
    InitialWordsForm form;
    std::vector<std::pair<int, uint32_t>> writes;
    int lower, upper;
};

std::ostream& operator<<(std::ostream& out, const InitialCase& c)
{
    return out << c.name;
}

class InitialWordsTest : public CommandDialogTest,
                         public ::testing::WithParamInterface<InitialCase> {};

TEST_P(InitialWordsTest, IdleStateSequence)
{
    const InitialCase& c = GetParam();
    // Whatever a previous session left.
    {
        auto& main = m_session.MainDlg();
        std::lock_guard<std::mutex> lock(main.m_controlLock);
        main.m_dwControl1 = CW1_RUN;
        main.m_dwControl2 = 0x0FFFFFFF;
        main.m_dwControl4 = 0xFFF;
    }
    m_dlg.CheckButton(IDC_IMPEDANCE_HIGH);
    m_dlg.CheckButton(IDC_FRAMING_MANUAL);

    InitialControlWords(m_session.MainDlg(), m_dlg, c.form);

    EXPECT_EQ(m_session.ControlWrites(), c.writes);
    auto& main = m_session.MainDlg();
    EXPECT_EQ(main.Shadow(ControlWord::Control1), 0u);
    EXPECT_EQ(main.Shadow(ControlWord::Control2), 0x1000283u);
    EXPECT_EQ(main.Shadow(ControlWord::Control4), static_cast<uint32_t>(c.lower | (c.upper << 6)));
    EXPECT_EQ(m_dlg.TrackbarPos(IDC_A_LOWER), c.lower);
    EXPECT_EQ(m_dlg.TrackbarPos(IDC_A_UPPER), c.upper);
    EXPECT_EQ(m_dlg.TrackbarPos(IDC_B_LOWER), c.lower);
    EXPECT_EQ(m_dlg.TrackbarPos(IDC_B_UPPER), c.upper);
    EXPECT_TRUE(m_dlg.IsChecked(IDC_IMPEDANCE_TERMINATE));
    EXPECT_TRUE(m_dlg.IsChecked(IDC_FRAMING_AUTO));
}

const InitialCase kInitialCases[] = {
    {"RecordReplay", InitialWordsForm::RecordReplay,
     {{2, 0x1000240}, {2, 0x80}, {4, 0x81F}, {4, 0x81F}, {2, 0x1000080}, {2, 0x1000280},
      {2, 0x10002C0}, {2, 0x1000283}},
     31, 32},
    {"InterruptCommand", InitialWordsForm::InterruptCommand,
     {{2, 0x1000040}, {2, 0x280}, {4, 0x820}, {4, 0x820}, {2, 0x1000280}, {2, 0x1000280},
      {2, 0x10002C0}, {2, 0x1000283}},
     32, 32},
};

TEST_F(CommandDialogTest, ScreenshotAfterInitialControlWords)
{
    InitialControlWords(m_session.MainDlg(), m_dlg, InitialWordsForm::RecordReplay);
    m_dlg.CheckButton(IDC_A_ETI_NI);
    m_dlg.CheckButton(IDC_B_ETI_NI);
    m_dlg.show();
    QApplication::processEvents();
    const QImage image = m_dlg.grab().toImage();
    const QString dir = QString::fromUtf8(VORN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/command_dialog.png", "PNG"));
    m_dlg.hide();
}

INSTANTIATE_TEST_SUITE_P(CommandDialog, InitialWordsTest, ::testing::ValuesIn(kInitialCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
