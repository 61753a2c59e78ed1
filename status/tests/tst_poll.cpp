// A poll turns the card's status words into LED states, texts and Command
// dialog choices. Status words are chosen at the simulated card and read
// through the real request protocol.
#include "control/controlbits.h"
#include "control/controlids.h"
#include "status/statusids.h"
#include "status/streamdecode.h"
#include "status/tests/statusfixture.h"

#include "platform/beep.h"

#include <map>

using namespace status;
using namespace control;

namespace {

struct StatusSetting {
    int mailbox;
    int page;
    uint32_t value;   // without the page, which the card adds
};

struct PollCase {
    const char* name;
    const PollerProfile* profile;
    std::vector<StatusSetting> first;    // polled once before `then`, when not empty
    std::vector<StatusSetting> then;
    bool wrongPageThen;                  // the card answers `then` with wrong pages
    std::map<int, int> leds;
    std::map<int, std::string> texts;
    std::vector<int> selected;           // Command-dialog buttons selected afterwards
    std::map<int, uint32_t> words;       // g_adwCardStatus entries afterwards
};

std::ostream& operator<<(std::ostream& out, const PollCase& c)
{
    return out << c.name;
}

// Every status word the passes use, all zero.
const std::vector<StatusSetting> kZero = {{1, 0, 0}, {2, 1, 0}, {2, 2, 0}, {3, 0, 0}, {3, 5, 0}};

std::vector<StatusSetting> With(std::vector<StatusSetting> settings)
{
    std::vector<StatusSetting> all = kZero;
    all.insert(all.end(), settings.begin(), settings.end());
    return all;
}

constexpr uint32_t kFifoAll = (1u << 4) | (1u << 8) | (1u << 12) | (1u << 16) | (1u << 20) |
                              (1u << 5) | (1u << 9) | (1u << 13) | (1u << 17);

const PollCase kPollCases[] = {
    {"AllZero", &kRecordPollerProfile, {}, kZero, false,
     {{IDC_LED_A_SIGNAL, LedGreen}, {IDC_LED_A_AIS, LedGreen}, {IDC_LED_A_FRAME, LedRed},
      {IDC_LED_B_SIGNAL, LedGreen}, {IDC_LED_B_AIS, LedGreen}, {IDC_LED_B_FRAME, LedRed},
      {IDC_LED_A_FULL, LedOff}, {IDC_LED_A_HALF, LedOff}, {IDC_LED_B_EMPTY, LedOff},
      {IDC_LED_A_RESET, LedRed}, {IDC_LED_B_RESET, LedRed}, {IDC_LED_HIGHZ, LedRed},
      {IDC_LED_A_ACTIVE, LedOff}, {IDC_LED_AUTOFRAME, LedOff}, {IDC_LED_A_G704, LedOff},
      {IDC_LED_B_G704, LedOff}, {IDC_LED_IO_ISOLATED, LedRed}},
     {{IDC_A_FRAMING_TYPE, "No Frame"}, {IDC_B_FRAMING_TYPE, "No Frame"},
      {IDC_A_REMAINING, "0"}, {IDC_B_REMAINING, "0"}, {IDC_IMPEDANCE_VALUE, "75"}},
     {IDC_A_CLOCK_EXTERNAL, IDC_A_BYPASS_OFF, IDC_A_OUTPUT_NORMAL, IDC_IMPEDANCE_HIGH,
      IDC_FRAMING_MANUAL, IDC_A_UNFRAMED, IDC_B_CLOCK_EXTERNAL, IDC_B_BYPASS_OFF,
      IDC_B_OUTPUT_NORMAL, IDC_B_UNFRAMED},
     {}},
    {"ReservedA", &kRecordPollerProfile, {}, With({{3, 0, 0x140}}), false,
     {{IDC_LED_A_FRAME, LedGreen}, {IDC_LED_B_FRAME, LedRed}},
     {{IDC_A_FRAMING_TYPE, "Reserved"}, {IDC_B_FRAMING_TYPE, "No Frame"}}, {}, {}},
    {"FramingTypes", &kRecordPollerProfile, {}, With({{3, 0, 0x200 | 0x80 | 0x400 | 0x800 | 0x31}}),
     false,
     {{IDC_LED_A_SIGNAL, LedRed}, {IDC_LED_B_SIGNAL, LedGreen}, {IDC_LED_A_AIS, LedRed},
      {IDC_LED_B_AIS, LedRed}, {IDC_LED_A_FRAME, LedRed}, {IDC_LED_B_FRAME, LedGreen}},
     {{IDC_A_FRAMING_TYPE, "ETI/NI"}, {IDC_B_FRAMING_TYPE, "STI/NA"}}, {}, {}},
    {"Remaining", &kRecordPollerProfile, {}, With({{2, 1, 0x0FFFFFFF}, {2, 2, 0x12345}}), false, {},
     {{IDC_A_REMAINING, "3ffff"}, {IDC_B_REMAINING, "12345"}}, {},
     {{2, 0x1FFFFFFF}, {3, 0x20012345}}},
    {"FifoLedsRecording", &kRecordPollerProfile, {}, With({{1, 0, kFifoAll}}), false,
     {{IDC_LED_A_FULL, LedRed}, {IDC_LED_A_HALF, LedGreen}, {IDC_LED_A_EMPTY, LedRed},
      {IDC_LED_A_TRIGGER, LedRed}, {IDC_LED_A_ALARM, LedRed}, {IDC_LED_B_FULL, LedRed},
      {IDC_LED_B_HALF, LedGreen}, {IDC_LED_B_EMPTY, LedRed}, {IDC_LED_B_TRIGGER, LedRed}},
     {}, {}, {}},
    {"FifoLedsCommandHalfRed", &kCommandPollerProfile, {}, With({{1, 0, kFifoAll}}), false,
     {{IDC_LED_A_HALF, LedRed}, {IDC_LED_B_HALF, LedRed}, {IDC_LED_A_FULL, LedRed}}, {}, {}, {}},
    // "Reset" and "High Z" are white when set; every other echo LED red.
    {"EchoAllSet", &kRecordPollerProfile, {},
     With({{3, 5, CW2_A_RESET | CW2_B_RESET | CW2_A_ACTIVE | CW2_B_ACTIVE | CW2_A_RECORD |
                      CW2_B_RECORD | CW2_A_INTCLK | CW2_B_INTCLK | CW2_A_BYPASS | CW2_B_BYPASS |
                      CW2_A_INHIBIT | CW2_B_INHIBIT | CW2_TERMINATE | CW2_AUTOFRAME}}),
     false,
     {{IDC_LED_A_RESET, LedOff}, {IDC_LED_B_RESET, LedOff}, {IDC_LED_HIGHZ, LedOff},
      {IDC_LED_A_ACTIVE, LedRed}, {IDC_LED_B_ACTIVE, LedRed}, {IDC_LED_A_RECORD, LedRed},
      {IDC_LED_B_RECORD, LedRed}, {IDC_LED_A_INTCLK, LedRed}, {IDC_LED_B_INTCLK, LedRed},
      {IDC_LED_A_ETOE, LedRed}, {IDC_LED_B_ETOE, LedRed}, {IDC_LED_A_OUTPUT, LedRed},
      {IDC_LED_B_OUTPUT, LedRed}, {IDC_LED_AUTOFRAME, LedRed}},
     {},
     {IDC_A_CLOCK_INTERNAL, IDC_B_CLOCK_INTERNAL, IDC_A_BYPASS_ON, IDC_B_BYPASS_ON,
      IDC_A_OUTPUT_INHIBIT, IDC_B_OUTPUT_INHIBIT, IDC_IMPEDANCE_TERMINATE, IDC_FRAMING_AUTO},
     {}},
    // Under automatic framing stream A's "G704" LED and frame-code choice
    // keep their last values; "F0" and "F1" follow the card.
    {"AutoFrameKeepsStreamAFrameCode", &kRecordPollerProfile, With({{3, 5, CW2_A_G704}}),
     With({{3, 5, CW2_AUTOFRAME | CW2_A_F0 | CW2_A_F1}}), false,
     {{IDC_LED_A_G704, LedRed}, {IDC_LED_A_F0, LedRed}, {IDC_LED_A_F1, LedRed}}, {},
     {IDC_A_G704, IDC_FRAMING_AUTO}, {}},
    {"ManualFramingShowsStreamAFrameCode", &kRecordPollerProfile,
     With({{3, 5, CW2_AUTOFRAME | CW2_A_G704}}), With({{3, 5, CW2_A_F0 | CW2_A_F1}}), false,
     {{IDC_LED_A_G704, LedOff}, {IDC_LED_A_F0, LedRed}, {IDC_LED_A_F1, LedRed}}, {},
     {IDC_A_STI_NI, IDC_FRAMING_MANUAL}, {}},
    // Stream B follows the card under automatic framing too.
    {"StreamBFrameCodeUnderAutoFrame", &kRecordPollerProfile, {},
     With({{3, 5, CW2_AUTOFRAME | CW2_B_G704 | CW2_B_F1}}), false,
     {{IDC_LED_B_G704, LedRed}, {IDC_LED_B_F1, LedRed}, {IDC_LED_B_F0, LedOff}}, {},
     {IDC_B_ETI_NA}, {}},
    // F0 without F1 matches no code: the choice stays.
    {"StreamBF0WithoutF1KeepsChoice", &kRecordPollerProfile, With({{3, 5, CW2_B_G704 | CW2_B_F1}}),
     With({{3, 5, CW2_B_F0}}), false,
     {{IDC_LED_B_F0, LedRed}, {IDC_LED_B_F1, LedOff}, {IDC_LED_B_G704, LedOff}}, {},
     {IDC_B_ETI_NA}, {}},
    // Answers with the wrong page leave every status word as it was.
    {"PageMismatchKeepsPreviousValues", &kRecordPollerProfile,
     With({{2, 3, 0x123}, {3, 3, 0x12A}, {2, 1, 0x10}}),
     With({{2, 3, 0x456}, {3, 3, 0x777}, {2, 1, 0x20}}), true, {},
     {{IDC_A_REMAINING, "10"}}, {}, {{4, 0x30000123}, {8, 0x3000012A}, {2, 0x10000010}}},
};

class PollCaseTest : public vorntest::StatusFixture,
                     public ::testing::WithParamInterface<PollCase> {
protected:
    void Apply(const std::vector<StatusSetting>& settings)
    {
        for (const auto& s : settings)
            m_session.Card().SetStatusWord(s.mailbox, s.page, s.value);
    }
};

TEST_P(PollCaseTest, ShowsTheStatusWords)
{
    const PollCase& c = GetParam();
    if (!c.first.empty()) {
        Apply(c.first);
        Poll(*c.profile);
    }
    Apply(c.then);
    m_session.Card().SetWrongPage(c.wrongPageThen);
    Poll(*c.profile);

    for (const auto& [id, state] : c.leds)
        EXPECT_EQ(LedState(id), state) << "LED " << id;
    for (const auto& [id, text] : c.texts)
        EXPECT_EQ(Text(id), text) << "text " << id;
    for (int id : c.selected)
        EXPECT_TRUE(m_controlDlg.IsChecked(id)) << "button " << id;
    for (const auto& [index, word] : c.words)
        EXPECT_EQ(g_adwCardStatus[index], word) << "status word " << index;
    // A poll never sends a control word.
    EXPECT_TRUE(m_session.Card().MailboxWrites(2).empty());
    EXPECT_TRUE(m_session.Card().MailboxWrites(4).empty());
}

INSTANTIATE_TEST_SUITE_P(Poll, PollCaseTest, ::testing::ValuesIn(kPollCases),
                         [](const auto& info) { return std::string(info.param.name); });

using PollTest = vorntest::StatusFixture;

TEST_F(PollTest, OnePollIsTwelveExchangesInTableOrder)
{
    Poll();
    const std::vector<uint32_t> requests = {0x2000000, 0x6000000, 0x16000000, 0x26000000,
                                            0x36000000, 0xA000000, 0x1A000000, 0x2A000000,
                                            0x3A000000, 0x4A000000, 0x5A000000, 0xE000000};
    EXPECT_EQ(m_session.Card().MailboxWrites(1), requests);
}

TEST_F(PollTest, ProgramSelectionFromThePollRunsNoHandler)
{
    m_session.Card().SetStatusWord(3, 5, CW2_A_INHIBIT | CW2_TERMINATE);
    m_controlDlg.CheckButton(IDC_A_OUTPUT_NORMAL);
    Poll();
    EXPECT_TRUE(m_controlDlg.IsChecked(IDC_A_OUTPUT_INHIBIT));
    EXPECT_TRUE(m_session.Card().MailboxWrites(2).empty());
}

TEST_F(PollTest, FailedReadsZeroThePageZeroWordsAndTheSnapshotBeeps)
{
    m_session.Card().SetStatusWord(2, 1, 0x55);
    m_session.Card().SetStatusWord(3, 0, 0x31);
    Poll();
    ASSERT_EQ(g_adwCardStatus[2], 0x10000055u);
    ASSERT_NE(g_adwCardStatus[5], 0u);
    const std::string dump = m_session.MainDlg().Last(IDC_DUMP);
    ASSERT_FALSE(dump.empty());

    plat::ClearRecordedBeeps();
    m_session.Card().SetRefusedRequestError(31);
    Poll();
    m_session.Card().SetRefusedRequestError(0);

    for (int index : {0, 1, 5, 11})
        EXPECT_EQ(g_adwCardStatus[index], 0u) << index;
    EXPECT_EQ(g_adwCardStatus[2], 0x10000055u);
    EXPECT_EQ(m_session.MainDlg().Last(IDC_DUMP), dump);
    const auto beeps = plat::RecordedBeeps();
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0].frequency, 500u);
    EXPECT_EQ(beeps[0].durationMs, 200u);
    EXPECT_NE(m_session.MainDlg().Last(IDC_ERRORLINE), "");
    // The passes still ran: line status 0 now.
    EXPECT_EQ(LedState(IDC_LED_A_SIGNAL), LedGreen);
}

TEST_F(PollTest, DumpOfThePollHasTwentyThreeLines)
{
    m_session.Card().SetStatusWord(3, 3, 0x12A);
    Poll();
    const std::string dump = m_session.MainDlg().Last(IDC_DUMP);
    size_t lines = 0;
    for (size_t at = dump.find("\r\n"); at != std::string::npos; at = dump.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 23u);
    EXPECT_NE(dump.find("IncomingMailbox3,3 - 3000012A\r\n"), std::string::npos) << dump;
}

TEST_F(PollTest, StatusDialogBeforeTheFirstPoll)
{
    for (int id : m_statusDlg.LedIds())
        EXPECT_EQ(LedState(id), LedRed) << id;
    EXPECT_EQ(m_statusDlg.LedIds().size(), 36u);
    EXPECT_EQ(Text(IDC_A_REMAINING), "0");
    EXPECT_EQ(Text(IDC_B_REMAINING), "0");
    EXPECT_EQ(Text(IDC_A_FRAMING_TYPE), "Framing Type");
    EXPECT_EQ(Text(IDC_B_FRAMING_TYPE), "Framing Type");
    EXPECT_EQ(Text(IDC_IMPEDANCE_VALUE), "75");
}

TEST_F(PollTest, HiddenDialogGetsTheLatestValuesAndKeepsThemWhenShown)
{
    ASSERT_FALSE(m_statusDlg.isVisible());
    m_session.Card().SetStatusWord(1, 0, 1u << 4);
    Poll();
    m_statusDlg.show();
    EXPECT_EQ(LedState(IDC_LED_A_FULL), LedRed);
    m_statusDlg.close();
    EXPECT_FALSE(m_statusDlg.isVisible());
    m_statusDlg.show();
    EXPECT_EQ(LedState(IDC_LED_A_FULL), LedRed);
    m_statusDlg.hide();
}

class CommandStatusTest : public vorntest::StatusFixture {
protected:
    CommandStatusTest() : StatusFixture(StatusFormVariant::Command) {}
};

TEST_F(CommandStatusTest, StreamBHighZLedExistsAndNoPollSetsIt)
{
    EXPECT_EQ(m_statusDlg.LedIds().size(), 37u);
    m_session.Card().SetStatusWord(3, 5, CW2_TERMINATE);
    Poll(kCommandPollerProfile);
    EXPECT_EQ(LedState(IDC_LED_HIGHZ), LedOff);
    EXPECT_EQ(LedState(IDC_LED_B_HIGHZ), LedRed);
}

// The framing-type text of every combination of alignment, STI and DAB.
TEST(FramingType, Table)
{
    struct Row { bool g704, sti, dab; const char* text; };
    const Row rows[] = {
        {true, true, true, "STI/NA"},  {true, true, false, "Reserved"},
        {true, false, true, "ETI/NA"}, {true, false, false, "G.704"},
        {false, true, true, "STI/NI"}, {false, true, false, "Reserved"},
        {false, false, true, "ETI/NI"}, {false, false, false, "No Frame"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(FramingTypeText(r.g704, r.sti, r.dab), r.text) << r.g704 << r.sti << r.dab;
}

} // namespace
