// The list interpreter on small lists: arithmetic and its move forms, skips
// counted from the skip item, reads and writes, results in the declarations,
// and the trace items with their texts.
#include "driver/tests/driverfixture.h"
#include "driver/tests/listbuilder.h"
#include "platform/testing/tracecapture.h"

#include <functional>
#include <map>

namespace drvtest {
namespace {

using namespace drv;
using plat::testing::CTraceCapture;

// One row of the table. The build function fills a fresh list, and the three maps hold the
// registers set beforehand and what the items and the card must show after the run. Words and
// registers a row does not name are not compared.
struct ListCase {
    const char* name;
    std::function<void(CListBuilder&)> build;
    std::map<uint32_t, uint32_t> registersBefore;   // offset -> value
    std::map<size_t, uint32_t> valueWords;          // item -> value word after the run
    std::map<uint32_t, uint32_t> registersAfter;    // offset -> value
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListRunTest : public CDriverFixture, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListRunTest, GivesItsResults)
{
    const ListCase& c = GetParam();
    for (const auto& [offset, value] : c.registersBefore)
        m_card->SetRegister(offset, value);
    CListBuilder list;
    c.build(list);
    ASSERT_EQ(RunList(list.Items()), 0u);
    for (const auto& [index, value] : c.valueWords)
        EXPECT_EQ(list.Items()[index].value, value) << "value word of item " << index;
    // Rows that expect 0 in a register they never set rely on the fixture's card starting with 0
    // there; that is how they show a write was passed over.
    for (const auto& [offset, value] : c.registersAfter)
        EXPECT_EQ(m_card->Register(offset), value) << "register 0x" << std::hex << offset;
}

// Declarations 0..18, then a skip at index 19 with count 6 whose test does
// not hold: items 20 to 24 are passed over, item 25 runs.
void SkipAtNineteen(CListBuilder& list, uint32_t a, uint32_t b)
{
    list.Declare(a);
    list.Declare(b);
    while (list.Size() < 19)
        list.Declare(0);
    // The count is added to the skip's own index, so 19 + 6 goes on at item 25. With equal
    // variables 0 and 1 the test holds and item 20 comes next.
    list.Skip(kSkipEqual, 6, 0, 1);       // 19
    for (int i = 20; i < 25; ++i)
        list.Write(0x00, 0xBAD);          // 20-24
    // This write has a register of its own, so it cannot hide a 0xBAD in 0x00. It runs in both
    // cases; landing one item too far would leave 0x04 at 0.
    list.Write(0x04, 0x600D);             // 25
}

// The last argument makes each row's name part of the test name, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Interpreter, ListRunTest,
    ::testing::Values(
        ListCase{"AndOr",
                 [](CListBuilder& l) {
                     l.Declare(0xF0F0F0F0); l.Declare(0x0FF00FF0); l.Declare(0); l.Declare(0);
                     l.And(2, 0, 1); l.Or(3, 0, 1);
                 },
                 {}, {{2, 0x00F000F0}, {3, 0xFFF0FFF0}, {0, 0xF0F0F0F0}}, {}},
        ListCase{"PlainMove",
                 [](CListBuilder& l) { l.Declare(5); l.Declare(9); l.Move(1, 0); },
                 {}, {{0, 5}, {1, 5}}, {}},
        ListCase{"MoveFromRead",
                 [](CListBuilder& l) { l.Declare(0); l.Read(0x10); l.Move(0, 0, kFormFromRead); },
                 {{0x10, 0x12345678}}, {{0, 0x12345678}, {1, 0x12345678}}, {}},
        ListCase{"MoveToWrite",
                 [](CListBuilder& l) { l.Declare(0xBEEF); l.Move(0, 0, kFormToWrite); l.Write(0x08, 0); },
                 {}, {{2, 0xBEEF}}, {{0x08, 0xBEEF}}},
        ListCase{"ReadModifyWriteKeepsHighByte",
                 // The ICSR pattern: (register AND 0xFF000000) OR value.
                 [](CListBuilder& l) {
                     l.Declare(0xFF000000); l.Declare(0x1000); l.Declare(0); l.Declare(0);
                     // Item 5 takes 0xA5003F00 from the read before it. AND with variable 0 leaves
                     // 0xA5000000 in variable 3, and OR with variable 1 gives 0xA5001000 in
                     // variable 2.
                     l.Read(0x20); l.Move(2, 2, kFormFromRead); l.And(3, 2, 0); l.Or(2, 3, 1);
                     // The move stores variable 2 in the value word of the write that follows,
                     // replacing its 0, so the two items must stay next to each other.
                     l.Move(2, 2, kFormToWrite); l.Write(0x20, 0);
                 },
                 {{0x20, 0xA5003F00}}, {{2, 0xA5001000}, {3, 0xA5000000}}, {{0x20, 0xA5001000}}},
        ListCase{"SkipNotHoldingGoesOnAtIndexPlusCount",
                 [](CListBuilder& l) { SkipAtNineteen(l, 1, 2); },
                 {}, {}, {{0x00, 0}, {0x04, 0x600D}}},
        ListCase{"SkipHoldingGoesOnWithNextItem",
                 [](CListBuilder& l) { SkipAtNineteen(l, 3, 3); },
                 {}, {}, {{0x00, 0xBAD}, {0x04, 0x600D}}},
        ListCase{"SkipAnyBitsHolds",
                 [](CListBuilder& l) {
                     l.Declare(0x30); l.Declare(0x10); l.Skip(kSkipAnyBits, 2, 0, 1); l.Write(0x00, 1);
                 },
                 {}, {}, {{0x00, 1}}},
        ListCase{"SkipAnyBitsNoCommonBitSkips",
                 [](CListBuilder& l) {
                     // 0x30 AND 0x0C is 0, so the skip at item 2 goes on at 2 + 2 = 4, the write
                     // to 0x04.
                     l.Declare(0x30); l.Declare(0x0C); l.Skip(kSkipAnyBits, 2, 0, 1); l.Write(0x00, 1);
                     l.Write(0x04, 2);
                 },
                 {}, {}, {{0x00, 0}, {0x04, 2}}},
        ListCase{"SkipToTheEndEndsTheList",
                 [](CListBuilder& l) { l.Declare(1); l.Declare(2); l.Skip(kSkipEqual, 2, 0, 1); l.Write(0x00, 1); },
                 {}, {}, {{0x00, 0}}},
        ListCase{"ResultsInDeclarationOrder",
                 // Reads made in the reverse order land in the declarations.
                 [](CListBuilder& l) {
                     l.Declare(0); l.Declare(0); l.Declare(0);
                     // The read is item 3 and keeps 0xCC in its own value word as well; the move
                     // right after it copies the result to variable 2 before the next read.
                     l.Read(0x0C); l.Move(2, 2, kFormFromRead);
                     l.Read(0x04); l.Move(0, 0, kFormFromRead);
                     l.Read(0x08); l.Move(1, 1, kFormFromRead);
                 },
                 {{0x04, 0x44}, {0x08, 0x88}, {0x0C, 0xCC}}, {{0, 0x44}, {1, 0x88}, {2, 0xCC}, {3, 0xCC}}, {}},
        ListCase{"AbsoluteReadAndWrite",
                 [](CListBuilder& l) {
                     // An absolute address based on kPortBase reaches the same register as the
                     // plain offset, so this read finds the 0xD00D set at 0x1C. The kAuxBase write
                     // is only required not to fail the run.
                     l.ReadAbsolute(kPortBase + 0x1C); l.WriteAbsolute(kAuxBase + 0x0C, 0x77);
                     l.WriteAbsolute(kPortBase + 0x3C, 0x0F000000);
                 },
                 {{0x1C, 0xD00D}}, {{0, 0xD00D}}, {{0x3C, 0x0F000000}}},
        ListCase{"WriteThenReadBackInOneList",
                 [](CListBuilder& l) { l.Write(0x30, 0x99); l.Read(0x30); },
                 {}, {{1, 0x99}}, {{0x30, 0x99}}},
        ListCase{"MarksInAListAreNoOps",
                 [](CListBuilder& l) {
                     l.Mark(kCmdMarkIsrAccept); l.Mark(kCmdMarkIsrReject); l.Mark(kCmdMarkDpcStart);
                     l.Write(0x00, 3);
                 },
                 {}, {}, {{0x00, 3}}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

struct TraceCase {
    const char* name;
    std::string text;
    uint32_t length;
    uint32_t level;
    uint32_t argument;
    const char* expected;   // nullptr: no line
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class TraceTextTest : public CDriverFixture, public ::testing::WithParamInterface<TraceCase> {};

// The declaration is item 0, the move item 1 and the trace item 2, with its text from item 3 on.
// Level 4 is the highest in the rows, so no row is silenced by its level.
TEST_P(TraceTextTest, ShowsOneLine)
{
    const TraceCase& c = GetParam();
    SetTraceLevel(4);
    CTraceCapture trace;
    CListBuilder list;
    list.Declare(c.argument);
    list.Move(0, 0, kFormToTraceArg);
    list.Trace(0, c.level, c.text, c.length);
    list.Write(0x00, 0x5A);   // the item after the text still runs
    ASSERT_EQ(RunList(list.Items()), 0u);
    EXPECT_EQ(m_card->Register(0x00), 0x5Au);
    EXPECT_EQ(list.Items()[2].address, c.argument) << "the 0x1000 form sets the trace argument";

    const std::vector<std::string> lines = trace.Lines();
    if (c.expected == nullptr) {
        // The message is evaluated only when the check fails, that is when there is a line, so
        // front() is not called on an empty vector.
        EXPECT_TRUE(lines.empty()) << lines.front();
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    // The output has exactly one line end whether or not the text brings its own, as "Enter ISR\n"
    // and "Exit Deferred Processing" show.
    EXPECT_EQ(lines[0], "VORN0: [" + std::to_string(c.level) + "] " + c.expected + "\n");
}

// The lengths pick the edges of the 12-byte text items. 24 bytes fill two items and leave no room
// for a NUL. EndsAtLength has all twelve letters in its item, so only the length 5 can cut it to
// "ABCDE".
INSTANTIATE_TEST_SUITE_P(
    Interpreter, TraceTextTest,
    ::testing::Values(
        TraceCase{"EndsAtNul", "Enter ISR\n", 11, 4, 0, "Enter ISR"},
        TraceCase{"Placeholder", "ISR current Interrupt bits 0x%X\n", 33, 4, 0x20000,
                  "ISR current Interrupt bits 0x20000"},
        TraceCase{"FillsItsItemsWithoutNul", "Exit Deferred Processing", 24, 4, 0, "Exit Deferred Processing"},
        TraceCase{"EndsAtLength", "ABCDEFGHIJKL", 5, 1, 0, "ABCDE"},
        TraceCase{"OneByteInAWholeItem", "Z", 1, 1, 0, "Z"},
        TraceCase{"PercentSign", "100%% done, 0X%X", 17, 1, 0xAB, "100% done, 0XAB"},
        TraceCase{"OnlyThePlaceholderTakesTheArgument", "%d %s %X", 9, 1, 7, "%d %s 7"},
        TraceCase{"InnerLineEndBecomesBlank", "a\nb\n", 5, 1, 0, "a b"},
        TraceCase{"ZeroFilledTextSaysNothing", "", 28, 0, 0x1C, nullptr},
        TraceCase{"NoText", "", 0, 0, 0, nullptr}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

using TraceLevelTest = CDriverFixture;

// One list runs at levels 1, 4 and -1. Levels zero and one show in the first two runs, level four
// only in the second, and -1 silences even level zero, hence the counts 2, 2 and 1.
TEST_F(TraceLevelTest, ShowsLevelsUpToTheLevelSet)
{
    CTraceCapture trace;
    CListBuilder list;
    list.Trace(0, 0, "level zero");
    list.Trace(0, 1, "level one");
    list.Trace(0, 4, "level four");
    ASSERT_EQ(RunList(list.Items()), 0u);   // default level 1
    SetTraceLevel(4);
    ASSERT_EQ(RunList(list.Items()), 0u);
    SetTraceLevel(-1);
    ASSERT_EQ(RunList(list.Items()), 0u);
    EXPECT_EQ(trace.Count("level zero"), 2u);
    EXPECT_EQ(trace.Count("level one"), 2u);
    EXPECT_EQ(trace.Count("level four"), 1u);
}

} // namespace
} // namespace drvtest
