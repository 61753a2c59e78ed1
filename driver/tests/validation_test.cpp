// Lists that are malformed or reach outside the card are refused with 22
// before any of their items reaches the card.
#include "driver/tests/driverfixture.h"
#include "driver/tests/listbuilder.h"

#include <cerrno>
#include <functional>

namespace drvtest {
namespace {

using namespace drv;

struct BadListCase {
    const char* name;
    std::function<void(CListBuilder&)> build;
};

void PrintTo(const BadListCase& c, std::ostream* os) { *os << c.name; }

class BadListTest : public CDriverFixture, public ::testing::WithParamInterface<BadListCase> {};

TEST_P(BadListTest, IsRefusedWithoutTouchingTheCard)
{
    CListBuilder list;
    list.Write(0x00, 0x11);   // a valid first item that must not run
    list.Declare(0);          // item 1: a variable the cases may name
    GetParam().build(list);
    const std::vector<ControlItem> sent = list.Items();
    EXPECT_EQ(RunList(list.Items()), static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(m_card->AccessCount(), 0u);
    EXPECT_EQ(list.Items().size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(list.Items()[i].value, sent[i].value) << "a refused list is not written back";
}

INSTANTIATE_TEST_SUITE_P(
    Validator, BadListTest,
    ::testing::Values(
        BadListCase{"UnknownCommand", [](CListBuilder& l) { l.Raw(0x00010007, 0, 0); }},
        BadListCase{"CommandZero", [](CListBuilder& l) { l.Raw(0, 0, 0); }},
        BadListCase{"StopItemInsideAList", [](CListBuilder& l) { l.Mark(kCmdStopInterrupts); }},
        BadListCase{"VariableIsAWriteItem", [](CListBuilder& l) { l.Move(1, 0); }},
        BadListCase{"DestinationIsAWriteItem", [](CListBuilder& l) { l.Move(0, 1); }},
        BadListCase{"VariableBeyondTheEnd", [](CListBuilder& l) { l.Or(1, 1, 40); }},
        BadListCase{"VariableInsideATraceText",
                    [](CListBuilder& l) {
                        // The text's first word spells the declare command.
                        l.Trace(0, 1, std::string("\x01\x00\x01\x00", 4) + "abcdefgh", 12);
                        l.Move(1, 3);
                    }},
        BadListCase{"SkipVariableNotDeclared", [](CListBuilder& l) { l.Skip(kSkipEqual, 1, 1, 0); }},
        BadListCase{"SkipTargetBeyondTheEnd", [](CListBuilder& l) { l.Skip(kSkipEqual, 3, 1, 1); l.Write(0, 0); }},
        BadListCase{"SkipTargetInsideATraceText",
                    [](CListBuilder& l) { l.Skip(kSkipEqual, 2, 1, 1); l.Trace(0, 1, "twenty-four bytes long!", 24); }},
        BadListCase{"SkipCountZero", [](CListBuilder& l) { l.Skip(kSkipEqual, 0, 1, 1); }},
        BadListCase{"SkipUnknownTest", [](CListBuilder& l) { l.Skip(4, 1, 1, 1); }},
        BadListCase{"TraceTextPastTheEnd",
                    [](CListBuilder& l) { const size_t t = l.Trace(0, 1, "short", 5); l.Items()[t].value = (1u << 16) | 40; }},
        BadListCase{"TraceWithoutItsTextItem", [](CListBuilder& l) { l.Raw(kCmdTrace, 0, (1u << 16) | 1); }},
        BadListCase{"SignalOfANonEvent", [](CListBuilder& l) { l.Signal(0x7FFFFFF0); }},
        BadListCase{"SignalOfAClosedEvent",
                    [](CListBuilder& l) {
                        const plat::EventHandle event = plat::CreateEvent(false);
                        plat::CloseEvent(event);
                        l.Signal(event);
                    }},
        BadListCase{"SignalOfHandleZero", [](CListBuilder& l) { l.Signal(0); }},
        BadListCase{"RegisterOffsetPastRangeZero", [](CListBuilder& l) { l.Read(0x40); }},
        BadListCase{"RegisterOffsetStraddlingTheEnd", [](CListBuilder& l) { l.Write(0x3E, 0); }},
        BadListCase{"RegisterOffsetThatWrapsAround", [](CListBuilder& l) { l.Read(0xFFFFFFFC); }},
        BadListCase{"RegisterReadOffsetNotAligned", [](CListBuilder& l) { l.Read(0x39); }},
        BadListCase{"RegisterWriteOffsetNotAligned", [](CListBuilder& l) { l.Write(0x02, 0); }},
        BadListCase{"AbsoluteReadNotAligned", [](CListBuilder& l) { l.ReadAbsolute(kAuxBase + 1); }},
        BadListCase{"AbsoluteWriteNotAligned", [](CListBuilder& l) { l.WriteAbsolute(kPortBase + 6, 0); }},
        BadListCase{"AbsoluteBelowThePorts", [](CListBuilder& l) { l.ReadAbsolute(kPortBase - 4); }},
        BadListCase{"AbsoluteJustPastRangeZero", [](CListBuilder& l) { l.WriteAbsolute(kPortBase + 0x40, 0); }},
        BadListCase{"AbsoluteStraddlingARangeEnd", [](CListBuilder& l) { l.ReadAbsolute(kAuxBase + 14); }},
        BadListCase{"AbsoluteInAMemoryRange", [](CListBuilder& l) { l.ReadAbsolute(0xFEB00000); }},
        BadListCase{"AbsoluteZero", [](CListBuilder& l) { l.WriteAbsolute(0, 0); }},
        BadListCase{"UnknownOperation", [](CListBuilder& l) { l.Raw(kCmdArithmetic, (0xAu << 16) | 1, (1u << 16) | 1); }},
        BadListCase{"UnknownMoveForm", [](CListBuilder& l) { l.Move(1, 1, 0x0800); }},
        BadListCase{"ToWriteFormBeforeASkip",
                    // It would rewrite the skip's operands after they were checked.
                    [](CListBuilder& l) { l.Move(1, 1, kFormToWrite); l.Skip(kSkipEqual, 1, 1, 1); }},
        BadListCase{"ToWriteFormBeforeATrace",
                    [](CListBuilder& l) { l.Move(1, 1, kFormToWrite); l.Trace(0, 1, "x", 1); }},
        BadListCase{"ToWriteFormAtTheEnd", [](CListBuilder& l) { l.Move(1, 1, kFormToWrite); }},
        BadListCase{"ToTraceArgFormBeforeAWrite",
                    // It would redirect the write to another address.
                    [](CListBuilder& l) { l.Move(1, 1, kFormToTraceArg); l.Write(0x00, 0); }},
        BadListCase{"ToTraceArgFormBeforeASignal",
                    [](CListBuilder& l) {
                        l.Move(1, 1, kFormToTraceArg);
                        l.Signal(plat::CreateEvent(false));
                    }}),
    [](const ::testing::TestParamInfo<BadListCase>& info) { return std::string(info.param.name); });

using ValidatorTest = CDriverFixture;

TEST_F(ValidatorTest, AcceptsAccessesAtTheEdgesOfTheRanges)
{
    CListBuilder list;
    list.Read(0x3C);
    list.ReadAbsolute(kPortBase);
    list.ReadAbsolute(kAuxBase + kAuxLength - 4);
    list.Declare(0);
    list.Move(3, 3, kFormFromRead);   // the item before is a declaration: allowed
    EXPECT_EQ(RunList(list.Items()), 0u);
    EXPECT_EQ(m_card->AccessCount(), 3u);
}

TEST_F(ValidatorTest, MoveFromReadAsTheFirstItemIsRefused)
{
    CListBuilder list;
    list.Move(1, 1, kFormFromRead);
    list.Declare(0);
    EXPECT_EQ(RunList(list.Items()), static_cast<uint32_t>(EINVAL));
}

TEST_F(ValidatorTest, InterruptListNeedsItsRoutineMarkAndValidItems)
{
    CListBuilder noRoutine;
    noRoutine.Declare(0);
    noRoutine.Mark(kCmdMarkIsrStart);
    noRoutine.Read(0x38);
    EXPECT_EQ(InstallInterruptList(noRoutine.Items()), static_cast<uint32_t>(EINVAL));

    CListBuilder outside;
    outside.Mark(kCmdMarkIsrBody);
    outside.Read(0x40);
    outside.Mark(kCmdMarkIsrAccept);
    EXPECT_EQ(InstallInterruptList(outside.Items()), static_cast<uint32_t>(EINVAL));

    CListBuilder deferredFirst;
    deferredFirst.Mark(kCmdMarkDpcStart);
    deferredFirst.Mark(kCmdMarkIsrBody);
    EXPECT_EQ(InstallInterruptList(deferredFirst.Items()), static_cast<uint32_t>(EINVAL));

    CListBuilder withStop;
    withStop.Mark(kCmdMarkIsrBody);
    withStop.Mark(kCmdStopInterrupts);
    EXPECT_EQ(InstallInterruptList(withStop.Items()), static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(m_card->AccessCount(), 0u);
}

TEST_F(ValidatorTest, SingleItemThatNamesVariablesIsRefused)
{
    ControlItem item{kCmdArithmetic, (kOpMove << 16) | 0, 0};   // names itself, not a declaration
    ControlItem out{};
    EXPECT_EQ(Request(m_device, kIoctlSingleItem, &item, 12, &out, 12), static_cast<uint32_t>(EINVAL));
    ControlItem unknown{0x55, 0, 0};
    EXPECT_EQ(Request(m_device, kIoctlSingleItem, &unknown, 12, &out, 12), static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(m_card->AccessCount(), 0u);
}

TEST_F(ValidatorTest, SingleItemAtAnOffsetNotAlignedToFourBytesIsRefused)
{
    for (const ControlItem item : {ControlItem{kCmdRead, 0x3A, 0}, ControlItem{kCmdWrite, 0x01, 0},
                                   ControlItem{kCmdReadAbsolute, kPortBase + 3, 0},
                                   ControlItem{kCmdWriteAbsolute, kAuxBase + 2, 0}}) {
        ControlItem out{};
        EXPECT_EQ(Request(m_device, kIoctlSingleItem, &item, 12, &out, 12), static_cast<uint32_t>(EINVAL))
            << std::hex << item.command << " " << item.address;
    }
    EXPECT_EQ(m_card->AccessCount(), 0u);
}

} // namespace
} // namespace drvtest
