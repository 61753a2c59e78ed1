#include "cardlib/isr.h"

#include "cardlib/amcc.h"
#include "cardlib/reglist.h"
#include "cardlib/report.h"
#include "cardlib/session.h"
#include "platform/lasterror.h"

namespace cardlib {

namespace {

// Variables of the interrupt routine (named by their declaring item).
constexpr int kZero = 0;
constexpr int kStatusMask = 1;
constexpr int kWriteBackMask = 2;
constexpr int kIcsr = 3;
constexpr int kWork = 4;
constexpr int kCollected = 5;
// Variables of the deferred part.
constexpr int kReadDoneBit = 32;    // bit 19, host to card
constexpr int kWriteDoneBit = 33;   // bit 18, card to host
constexpr int kInMailboxBit = 34;   // bit 17
constexpr int kOutMailboxBit = 35;  // bit 16
constexpr int kAbortBits = 36;      // bits 20, 21
constexpr int kDoneBits = 37;       // bits 18, 19
constexpr int kTaken = 38;

} // namespace

std::vector<drv::ControlItem> BuildAmccIsrList(const plat::EventHandle events[5])
{
    CRegList list;
    // Interrupt routine.
    list.Declare(0, drv::kDeclareAddressIsr);                     // 0
    list.Declare(amcc::kIcsrStatusMask);                          // 1
    list.Declare(0xFF3FDF1F);                                     // 2: all but bits 5-7, 13, 22, 23
    list.Declare(0);                                              // 3
    list.Declare(0);                                              // 4
    list.Declare(0);                                              // 5
    list.Mark(drv::kCmdMarkIsrStart);                             // 6
    list.Move(kCollected, kZero);                                 // 7
    list.Mark(drv::kCmdMarkIsrBody);                              // 8
    list.Trace(0, 4, 11, "Enter ISR\n");                          // 9-10
    list.Read(amcc::InterruptControlStatus);                      // 11
    list.MoveFromRead(kIcsr);                                     // 12
    list.And(kWork, kIcsr, kStatusMask);                          // 13
    list.MoveToTraceArg(kWork);                                   // 14
    list.Trace(0, 4, 33, "ISR current Interrupt bits 0x%X\n");    // 15-18
    list.Skip(drv::kSkipEqual, 6, kWork, kZero);                  // 19: bits set: on at 25
    list.Trace(0, 4, 25, "ISR() not our interrupt\n");            // 20-23
    list.Mark(drv::kCmdMarkIsrReject);                            // 24
    list.Or(kCollected, kCollected, kWork);                       // 25
    list.And(kWork, kIcsr, kWriteBackMask);                       // 26
    list.MoveToWrite(kWork);                                      // 27
    list.Write(amcc::InterruptControlStatus, 0);                  // 28: acknowledges bits 16-21
    list.Trace(0, 4, 10, "Exit ISR\n");                           // 29-30
    list.Mark(drv::kCmdMarkIsrAccept);                            // 31
    // Deferred part.
    list.Declare(amcc::kIcsrReadDonePending);                     // 32
    list.Declare(amcc::kIcsrWriteDonePending);                    // 33
    list.Declare(amcc::kIcsrInMailboxPending);                    // 34
    list.Declare(amcc::kIcsrOutMailboxPending);                   // 35
    list.Declare(amcc::kIcsrAbortPending);                        // 36
    list.Declare(amcc::kIcsrWriteDonePending | amcc::kIcsrReadDonePending); // 37
    list.Declare(0);                                              // 38
    list.Mark(drv::kCmdMarkDpcStart);                             // 39
    list.Trace(0, 4, 27, "Enter Deferred Processing\n");          // 40-43
    list.Mark(drv::kCmdMarkDpcLockIn);                            // 44
    list.Move(kTaken, kCollected);                                // 45
    list.Move(kCollected, kZero);                                 // 46
    list.Mark(drv::kCmdMarkDpcLockOut);                           // 47
    list.MoveToTraceArg(kTaken);                                  // 48
    list.Trace(0, 4, 32, "Processing Interrupt bits 0x%X\n");     // 49-52
    list.Skip(drv::kSkipAnyBits, 8, kTaken, kAbortBits);          // 53: no abort: on at 61
    list.And(kWork, kTaken, kAbortBits);                          // 54
    list.MoveToTraceArg(kWork);                                   // 55
    list.Trace(0, 1, 25, "Got DMA error, error 0x%X");            // 56-59
    list.Signal(events[IntEventDmaError]);                        // 60
    list.Skip(drv::kSkipAnyBits, 6, kTaken, kDoneBits);           // 61: no completion: on at 67
    list.Mark(drv::kCmdMarkDpcTransfer);                          // 62
    list.Skip(drv::kSkipAnyBits, 2, kTaken, kWriteDoneBit);       // 63
    list.Signal(events[IntEventFifoReadDone]);                    // 64
    list.Skip(drv::kSkipAnyBits, 2, kTaken, kReadDoneBit);        // 65
    list.Signal(events[IntEventFifoWriteDone]);                   // 66
    list.Skip(drv::kSkipAnyBits, 2, kTaken, kInMailboxBit);       // 67
    list.Signal(events[IntEventMailboxIn]);                       // 68
    list.Skip(drv::kSkipAnyBits, 2, kTaken, kOutMailboxBit);      // 69
    list.Signal(events[IntEventMailboxOut]);                      // 70
    list.Trace(0, 4, 24, "Exit Deferred Processing");             // 71-73
    return list.Items();
}

} // namespace cardlib

bool SetUpAmccIsr()
{
    std::vector<drv::ControlItem> list = cardlib::BuildAmccIsrList(g_hIntEvents);
    uint32_t returned = 0;
    if (!drv::DeviceIoControl(g_hDevice, drv::kIoctlSetInterruptList, nullptr, 0, list.data(),
                              static_cast<uint32_t>(list.size() * sizeof(drv::ControlItem)),
                              &returned)) {
        cardlib::ShowError(cardlib::FormatText("Error with ISR, error code %d",
                                               static_cast<int>(plat::GetLastError())));
        return false;
    }
    return true;
}
