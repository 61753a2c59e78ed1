/*
 * Turns calls into control items of three words (command, address, value) and appends them to one
 * vector, in the order the interpreter will run them. Operands are item indexes, so a list must
 * declare its variables at known positions, and inserting an item shifts the indexes of those
 * behind it. Raw appends the single items, while trace texts are packed as raw bytes into the
 * items after their trace item. The interrupt service list at the end is built with these same
 * calls.
 */
#include "driver/tests/listbuilder.h"

#include <cstring>

namespace drvtest {

using namespace drv;

size_t CListBuilder::Raw(uint32_t command, uint32_t address, uint32_t value)
{
    m_items.push_back({command, address, value});
    return m_items.size() - 1;
}

size_t CListBuilder::Declare(uint32_t initial, uint32_t address) { return Raw(kCmdDeclare, address, initial); }
size_t CListBuilder::Read(uint32_t offset) { return Raw(kCmdRead, offset, 0); }
size_t CListBuilder::Write(uint32_t offset, uint32_t data) { return Raw(kCmdWrite, offset, data); }
size_t CListBuilder::ReadAbsolute(uint32_t address) { return Raw(kCmdReadAbsolute, address, 0); }
size_t CListBuilder::WriteAbsolute(uint32_t address, uint32_t data) { return Raw(kCmdWriteAbsolute, address, data); }

size_t CListBuilder::And(uint32_t destination, uint32_t a, uint32_t b)
{
    // The address word holds the operation in its high half and the destination in its low half;
    // the value word holds a and b the same way, so And(4, 3, 1) gives 0x00030001. Nothing is
    // masked: an index above 0xFFFF would spill into the other half.
    return Raw(kCmdArithmetic, (kOpAnd << 16) | destination, (a << 16) | b);
}

size_t CListBuilder::Or(uint32_t destination, uint32_t a, uint32_t b)
{
    return Raw(kCmdArithmetic, (kOpOr << 16) | destination, (a << 16) | b);
}

size_t CListBuilder::Move(uint32_t destination, uint32_t a, uint32_t form)
{
    // A move has one source, so the low half carries the form instead of a second operand; form 0
    // is the plain move.
    return Raw(kCmdArithmetic, (kOpMove << 16) | destination, (a << 16) | form);
}

size_t CListBuilder::Skip(uint32_t test, uint32_t count, uint32_t a, uint32_t b)
{
    return Raw(kCmdSkip, (test << 16) | count, (a << 16) | b);
}

size_t CListBuilder::Trace(uint32_t argument, uint32_t level, const std::string& text, uint32_t length)
{
    if (length == 0)
        length = static_cast<uint32_t>(text.size() + 1);
    const size_t index = Raw(kCmdTrace, argument, (level << 16) | length);
    // Rounds up to whole items of 12 bytes: length 11 takes one, 25 takes three. The length is at
    // least 1 here, so one text item always follows.
    const size_t textItems = (length + 11) / 12;
    std::vector<uint8_t> bytes(textItems * 12, 0);
    // Copies up to the items' full size, not up to length, so a text longer than its length leaves
    // its further characters in the last item. Bytes beyond the text stay 0.
    std::memcpy(bytes.data(), text.data(), std::min<size_t>(text.size(), bytes.size()));
    for (size_t n = 0; n < textItems; ++n) {
        ControlItem item;
        std::memcpy(&item, bytes.data() + 12 * n, 12);
        m_items.push_back(item);
    }
    return index;
}

size_t CListBuilder::Signal(plat::EventHandle event) { return Raw(kCmdSignalEvent, event, 0); }
size_t CListBuilder::Mark(uint32_t command) { return Raw(command, 0, 0); }

std::vector<ControlItem> BuildInterruptServiceList(const plat::EventHandle events[5])
{
    CListBuilder list;
    list.Declare(0, kDeclareAddressIsr);                    // 0
    list.Declare(0x003F0000);                               // 1
    list.Declare(0xFF3FDF1F);                               // 2
    list.Declare(0);                                        // 3
    list.Declare(0);                                        // 4
    list.Declare(0);                                        // 5
    list.Mark(kCmdMarkIsrStart);                            // 6
    // Declaration 0 holds 0 and serves as the zero constant, here to clear variable 5 and in item
    // 19 to compare with.
    list.Move(5, 0);                                        // 7
    list.Mark(kCmdMarkIsrBody);                             // 8
    list.Trace(0, 4, "Enter ISR\n", 11);                    // 9-10
    list.Read(0x38);                                        // 11
    list.Move(3, 3, kFormFromRead);                         // 12
    list.And(4, 3, 1);                                      // 13
    list.Move(4, 4, kFormToTraceArg);                       // 14
    list.Trace(0, 4, "ISR current Interrupt bits 0x%X\n", 33); // 15-18
    list.Skip(kSkipEqual, 6, 4, 0);                         // 19
    list.Trace(0, 4, "ISR() not our interrupt\n", 25);      // 20-23
    list.Mark(kCmdMarkIsrReject);                           // 24
    // Variable 5 collects the accepted bits until the deferred part takes them: 0x00020000
    // followed by 0x00040000 gives 0x00060000. This must come before item 26, which overwrites
    // variable 4.
    list.Or(5, 5, 4);                                       // 25
    list.And(4, 3, 2);                                      // 26
    list.Move(4, 4, kFormToWrite);                          // 27
    list.Write(0x38, 0);                                    // 28
    list.Trace(0, 4, "Exit ISR\n", 10);                     // 29-30
    list.Mark(kCmdMarkIsrAccept);                           // 31
    list.Declare(0x00080000);                               // 32
    list.Declare(0x00040000);                               // 33
    list.Declare(0x00020000);                               // 34
    list.Declare(0x00010000);                               // 35
    list.Declare(0x00300000);                               // 36
    list.Declare(0x000C0000);                               // 37
    list.Declare(0);                                        // 38
    list.Mark(kCmdMarkDpcStart);                            // 39
    list.Trace(0, 4, "Enter Deferred Processing\n", 27);    // 40-43
    list.Mark(kCmdMarkDpcLockIn);                           // 44
    list.Move(38, 5);                                       // 45
    // Bits added by item 25 between the copy to variable 38 and this clear would be lost, so both
    // moves stand between the lock marks.
    list.Move(5, 0);                                        // 46
    list.Mark(kCmdMarkDpcLockOut);                          // 47
    list.Move(38, 38, kFormToTraceArg);                     // 48
    list.Trace(0, 4, "Processing Interrupt bits 0x%X\n", 32); // 49-52
    list.Skip(kSkipAnyBits, 8, 38, 36);                     // 53
    list.And(4, 38, 36);                                    // 54
    list.Move(4, 4, kFormToTraceArg);                       // 55
    list.Trace(0, 1, "Got DMA error, error 0x%X", 25);      // 56-59
    list.Signal(events[0]);                                 // 60
    // With neither transfer bit set this goes on at 61 + 6 = 67, past both transfer signals and
    // their own tests.
    list.Skip(kSkipAnyBits, 6, 38, 37);                     // 61
    list.Mark(kCmdMarkDpcTransfer);                         // 62
    list.Skip(kSkipAnyBits, 2, 38, 33);                     // 63
    list.Signal(events[1]);                                 // 64
    list.Skip(kSkipAnyBits, 2, 38, 32);                     // 65
    list.Signal(events[2]);                                 // 66
    list.Skip(kSkipAnyBits, 2, 38, 34);                     // 67
    list.Signal(events[3]);                                 // 68
    list.Skip(kSkipAnyBits, 2, 38, 35);                     // 69
    list.Signal(events[4]);                                 // 70
    list.Trace(0, 4, "Exit Deferred Processing", 24);       // 71-73
    return list.Items();
}

} // namespace drvtest
