// The card logic's answers to status requests, its line status and buffer
// status words, control word application, and the fault injection.
#include "cardsim/tests/cardfixture.h"

namespace cardsim::test {
namespace {

using StatusTest = CardFixture;

struct StatusCase {
    const char* name;
    // Bit 25 marks a status request, bits 26-27 hold the mailbox number less one, and the page
    // starts at bit 28. For example, 0x5A000000 has bits 25 and 27 set and a top digit of 5:
    // mailbox 3, page 5.
    uint32_t request;
    // Mailboxes 1 to 3 answer with the page in the top four bits; mailbox 4 puts it in bits 20-23,
    // since its byte 3 belongs to the reports. Page 7 of mailbox 4 is therefore 0x00700000.
    uint32_t answer;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatusCase; a failing case then prints its name and not its raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusAnswerTest : public CardFixture, public ::testing::WithParamInterface<StatusCase> {};

// The card after the recording program's Open: idle words, thresholds 31/32.
TEST_P(StatusAnswerTest, AnswersInTheRequestedMailboxWithItsPage) {
    // 0x81F is 32 * 64 + 31, the two thresholds in one word.
    WriteMailbox(4, 0x81F);
    Control2(kIdleControl2);
    EXPECT_EQ(Status(GetParam().request), GetParam().answer);
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Pages, StatusAnswerTest,
    ::testing::Values(StatusCase{"Mailbox1Page0BothBuffersEmpty", 0x02000000, 0x00003000},
                      StatusCase{"Mailbox1Page3", 0x32000000, 0x30000000},
                      StatusCase{"Mailbox2Page0CardFifo", 0x06000000, 0x00000000},
                      StatusCase{"Mailbox2Page1StreamA", 0x16000000, 0x10000000},
                      StatusCase{"Mailbox2Page2StreamB", 0x26000000, 0x20000000},
                      StatusCase{"Mailbox2Page3FreeFifoWords", 0x36000000, 0x300001FF},
                      StatusCase{"Mailbox3Page0EtiNiOnBothLines", 0x0A000000, 0x00000A00},
                      StatusCase{"Mailbox3Page1LogicVersion", 0x1A000000, 0x10000104},
                      StatusCase{"Mailbox3Page2FirmwareVersion", 0x2A000000, 0x20000201},
                      StatusCase{"Mailbox3Page3CardNumber", 0x3A000000, 0x3000012A},
                      StatusCase{"Mailbox3Page4BoardRevision", 0x4A000000, 0x400000D1},
                      StatusCase{"Mailbox3Page5EchoOfControlWord2", 0x5A000000, 0x51000283},
                      StatusCase{"Mailbox4Page0ReportCount", 0x0E000000, 0x00000000},
                      StatusCase{"Mailbox4Page7", 0x7E000000, 0x00700000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusTest, EchoShowsControlWord2AsAppliedWithoutUndefinedBits) {
    // The echo's top four bits carry the page, so it cannot show what became of bits 28-31; the
    // ControlWord check below covers those.
    Control2(0xF6400000 | kIdleControl2);   // bits 22, 25, 26, 28-31 are not applied
    EXPECT_EQ(Status(0x5A000000), 0x51000283u);
    EXPECT_EQ(card->ControlWord(2), kIdleControl2);
}

TEST_F(StatusTest, Mailbox4AnswerUsesTheLowBytesAndKeepsTheReport) {
    EnableInterrupts(0x1F00);
    card->CardWriteIncomingMailboxByte(4, 3, 0x14);
    // Clears whatever the report byte raised, so that the zero interrupt status checked below
    // speaks for the answer alone.
    Acknowledge();
    EXPECT_EQ(Status(0x1E000000), 0x14100000u);   // page 1 in bits 20-23, report in byte 3
    EXPECT_EQ(Rd(kInterruptControlStatus) & icsr::kStatusMask, 0u);   // no incoming interrupt
    EXPECT_FALSE(host.Line());
    EXPECT_EQ(Status(0x0E000000) & 0xFF000000, 0x14000000u);
}

TEST_F(StatusTest, CardNumberComesFromTheOptions) {
    SimCardOptions options = DeterministicOptions();
    // Differs from the 0x12A that the page table expects, so an answer that ignored the options
    // would fail here.
    options.cardNumber = 0x3C5;
    Make(options);
    EXPECT_EQ(Status(0x3A000000), 0x300003C5u);
}

struct LineCase {
    const char* name;
    bool los;
    bool ais;
    LineFraming line;   // of stream A; stream B carries ETI/NI
    uint32_t control2;
    // Sum of both streams' bits. ETI/NI on stream B gives 0x800; stream A gives 0x200 for ETI/NI,
    // 0x300 for STI/NI, 0x040 for G704, and 0x040 more for the NA forms. STI/NA on A with ETI/NI
    // on B is 0x340 + 0x800 = 0xB40.
    uint32_t status;    // mailbox 3 page 0
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineStatusTest : public CardFixture, public ::testing::WithParamInterface<LineCase> {};

// Only stream A is changed. Loss of signal (0x001) and AIS (0x010) take the place of A's framing
// bits: with ETI/NI set on A the answer is 0x801 or 0x810, not 0xA01 or 0xA10, while B's 0x800
// stays.
TEST_P(LineStatusTest, ReportsTheLineConditionAndTheFramingFound) {
    const LineCase& c = GetParam();
    card->SetLossOfSignal(0, c.los);
    card->SetAis(0, c.ais);
    card->SetLineFraming(0, c.line);
    // The manual words lack bit 9 (0x200), which the idle word has set. With STI/NA selected for
    // A, an ETI/NI line on A reports no framing at all, not the framing it really carries.
    Control2(c.control2);
    EXPECT_EQ(Status(0x0A000000), c.status);
}

// Automatic framing (the idle words) finds what the line carries; manual
// framing finds only the frame code set in control word 2 (stream B's code
// is "Unframed" in the manual rows, so its ETI/NI line shows no framing).
INSTANTIATE_TEST_SUITE_P(
    Lines, LineStatusTest,
    ::testing::Values(LineCase{"AutoEtiNi", false, false, LineFraming::EtiNi, kIdleControl2, 0xA00},
                      LineCase{"AutoStiNa", false, false, LineFraming::StiNa, kIdleControl2, 0xB40},
                      LineCase{"AutoEtiNa", false, false, LineFraming::EtiNa, kIdleControl2, 0xA40},
                      LineCase{"AutoG704", false, false, LineFraming::G704, kIdleControl2, 0x840},
                      LineCase{"AutoStiNi", false, false, LineFraming::StiNi, kIdleControl2, 0xB00},
                      LineCase{"AutoUnframed", false, false, LineFraming::None, kIdleControl2, 0x800},
                      LineCase{"LossOfSignal", true, false, LineFraming::EtiNi, kIdleControl2, 0x801},
                      LineCase{"Ais", false, true, LineFraming::EtiNi, kIdleControl2, 0x810},
                      LineCase{"ManualMatching", false, false, LineFraming::StiNa, 0x0180C083, 0x340},
                      LineCase{"ManualOther", false, false, LineFraming::EtiNi, 0x0180C083, 0x000},
                      LineCase{"ManualReservedCode", false, false, LineFraming::None, 0x01004083, 0x000},
                      LineCase{"ManualStreamBEtiNi", false, false, LineFraming::EtiNi, 0x01028083, 0xA00}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusTest, FaultStopAnsweringLeavesTheMailboxUnchanged) {
    // A known word in the mailbox shows that the request was ignored: an answer would have
    // overwritten it. Once answering is on again, the same request gets the normal answer.
    card->CardWriteIncomingMailbox(3, 0x12345678);
    card->SetAnswerStatusRequests(false);
    EXPECT_EQ(Status(0x3A000000), 0x12345678u);
    card->SetAnswerStatusRequests(true);
    EXPECT_EQ(Status(0x3A000000), 0x3000012Au);
}

// The fault raises the page by one and leaves the content alone: page 3 of mailbox 3 comes back as
// 4 with 0x12A intact, and page 0 of mailbox 4 as 1 in bits 20-23.
TEST_F(StatusTest, FaultWrongPageAnswersWithThePageAboveInBothPlaces) {
    card->SetWrongPage(true);
    EXPECT_EQ(Status(0x3A000000), 0x4000012Au);
    EXPECT_EQ(Status(0x0E000000) & 0x00F00000, 0x00100000u);
    card->SetWrongPage(false);
    EXPECT_EQ(Status(0x3A000000) >> 28, 3u);
}

TEST_F(StatusTest, StatusWordOverrideGoesIntoTheAnswerWithThePage) {
    card->SetStatusWord(2, 1, 0x2ABCD);
    EXPECT_EQ(Status(0x16000000), 0x1002ABCDu);
    // The low 20 bits survive. Bits 20-23 stay the page, here 0, and byte 3 stays the report, here
    // 0 as none was written.
    card->SetStatusWord(4, 0, 0xFFFFFFFF);   // only the content bits of mailbox 4
    EXPECT_EQ(Status(0x0E000000), 0x000FFFFFu);
    // Drops the override, so the answer shows the real state again: an empty stream A under page
    // 1.
    card->ClearStatusWord(2, 1);
    EXPECT_EQ(Status(0x16000000), 0x10000000u);
}

TEST_F(StatusTest, FaultRefusedRequestErrorIsReportedToTheDriver) {
    EXPECT_EQ(card->RefusedRequestError(), 0u);
    // A new card starts with 0; the value set here holds until it is set back to 0.
    card->SetRefusedRequestError(31);
    EXPECT_EQ(card->RefusedRequestError(), 31u);
    card->SetRefusedRequestError(0);
    EXPECT_EQ(card->RefusedRequestError(), 0u);
}

TEST_F(StatusTest, ControlWordsAreAppliedWithTheirDefinedBits) {
    // Bit 22 is not a defined bit of control word 1 and is dropped.
    WriteMailbox(1, 0x01340100 | 0x00400000);
    EXPECT_EQ(card->ControlWord(1), 0x01340100u);
    // Requests share mailbox 1 with control word 1, and bit 25 tells them apart. Applying a
    // request as a control word would wipe the settings each time the host asked for status.
    WriteMailbox(1, 0x02000000);   // a status request is not control word 1
    EXPECT_EQ(card->ControlWord(1), 0x01340100u);
    // Bits 12-31 are dropped, which leaves the two thresholds.
    WriteMailbox(4, 0xFFFFF81F);
    EXPECT_EQ(card->ControlWord(4), 0x81Fu);
}

} // namespace
} // namespace cardsim::test
