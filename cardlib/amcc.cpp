#include "cardlib/amcc.h"

#include "cardlib/reglist.h"
#include "cardlib/report.h"
#include "cardlib/session.h"
#include "platform/lasterror.h"
#include "platform/trace.h"

#include <mutex>

using cardlib::CPreparedList;
using cardlib::CRegList;
using cardlib::FormatText;
using cardlib::SendList;
using cardlib::ShowError;

namespace {

// The six writes of a reset: MCSR = first, MCSR = 0, DMA address and count
// registers of both directions 0.
bool SendResetWrites(uint32_t firstMcsr)
{
    CRegList list;
    list.Write(amcc::BusMasterControlStatus, firstMcsr);
    list.Write(amcc::BusMasterControlStatus, 0);
    list.Write(amcc::MasterWriteAddress, 0);
    list.Write(amcc::MasterWriteTransferCount, 0);
    list.Write(amcc::MasterReadAddress, 0);
    list.Write(amcc::MasterReadTransferCount, 0);
    return SendList(g_hDevice, list.Items());
}

bool ValidMailbox(int mailbox)
{
    return mailbox >= 1 && mailbox <= 4;
}

} // namespace

uint32_t ResetAmcc()
{
    if (!SendResetWrites(amcc::kMcsrResetAll)) {
        const uint32_t error = plat::GetLastError();
        ShowError(FormatText("ResetAmcc() failed %d", static_cast<int>(error)));
        return error;
    }
    return DisableAmccInterrupts();
}

uint32_t ResetAmccFifo()
{
    if (!SendResetWrites(amcc::kMcsrResetFifos)) {
        const uint32_t error = plat::GetLastError();
        ShowError(FormatText("ResetAmccFifo() failed %d", static_cast<int>(error)));
        return error;
    }
    return 0;
}

uint32_t DisableAmccInterrupts()
{
    CRegList list;
    list.Declare(amcc::kIcsrPreservedMask);            // 0
    list.Declare(0);                                   // 1: ICSR as read
    list.Declare(0);                                   // 2: value written
    list.Read(amcc::InterruptControlStatus);           // 3
    list.MoveFromRead(1);                              // 4
    list.And(2, 1, 0);                                 // 5
    list.MoveToWrite(2);                               // 6
    list.Write(amcc::InterruptControlStatus, 0);       // 7
    if (!SendList(g_hDevice, list.Items())) {
        const uint32_t error = plat::GetLastError();
        plat::StdOut("DisableAmccInterrupts() failed 0x%X\n", error);
        return error;
    }
    return 0;
}

uint32_t EnableAmccInterrupts(uint32_t value)
{
    // Prepared once: sent once per pass of a replay or a test.
    static CPreparedList prepared([] {
        CRegList list;
        list.Declare(amcc::kIcsrPreservedMask);            // 0
        list.Declare(0);                                   // 1: the value
        list.Declare(0);                                   // 2
        list.Declare(0);                                   // 3
        list.Read(amcc::InterruptControlStatus);           // 4
        list.MoveFromRead(2);                              // 5: v2 = ICSR
        list.And(3, 2, 0);                                 // 6: v3 = ICSR & 0xFF000000
        list.Or(2, 3, 1);                                  // 7: v2 = v3 | value
        list.MoveToWrite(2);                               // 8
        list.Write(amcc::InterruptControlStatus, 0);       // 9
        list.MoveToTraceArg(2);                            // 10
        list.Trace(0, 4, 73, "EnableAmccInterrupts(): Wrote ICSR with 0x%X\n"); // 11-18
        return list.Items();
    }());
    bool sent = false;
    {
        std::lock_guard<std::mutex> lock(prepared.lock);
        prepared.working = prepared.prepared;
        prepared.working[1].value = value;
        sent = SendList(g_hDevice, prepared.working);
    }
    if (!sent) {
        const uint32_t error = plat::GetLastError();
        ShowError("enableAmccInterruptsError() failed ");
        return error;
    }
    return 0;
}

void StopInterrupts()
{
    drv::ControlItem item{drv::kCmdStopInterrupts, 0, 0};
    uint32_t returned = 0;
    if (!drv::DeviceIoControl(g_hDevice, drv::kIoctlSingleItem, &item, sizeof(item), &item,
                              sizeof(item), &returned)) {
        plat::StdOut("StopInterrupts() failed, error code %d.\n",
                     static_cast<int>(plat::GetLastError()));
    }
}

namespace {

// Incoming mailbox 1..4 into *value, with the mailbox status read first in
// the same list when status is given.
uint32_t SendMailBoxRead(int mailbox, uint32_t* status, uint32_t* value)
{
    if (!ValidMailbox(mailbox)) {
        ShowError(FormatText("ReadMailBox(): Invalid MailBox %d valid range %d - %d", mailbox, 1, 4));
        return amcc::kErrorBadArgument;
    }
    const uint32_t address = g_dwRegisterBase + 0x0C + 4 * static_cast<uint32_t>(mailbox);
    CRegList list;
    list.Declare(0);                    // 0: the value read
    if (status) {
        list.Declare(0);                // 1: the mailbox status
        list.ReadAbsolute(g_dwRegisterBase + amcc::MailboxStatus);
        list.MoveFromRead(1);
    }
    // Without the status: items 1 and 2, the trace 3-10.
    list.ReadAbsolute(address);
    list.MoveFromRead(0);
    list.Trace(address, 0, 28, nullptr);
    list.MoveToTraceArg(0);
    list.Trace(0, 0, 16, nullptr);
    if (!SendList(g_hDevice, list.Items())) {
        const uint32_t error = plat::GetLastError();
        ShowError(FormatText("ReadMailBox1() failed %d", static_cast<int>(error)));
        return error;
    }
    if (status)
        *status = list.Variable(1);
    if (value)
        *value = list.Variable(0);
    return 0;
}

} // namespace

uint32_t ReadMailBox(int mailbox, uint32_t* value)
{
    return SendMailBoxRead(mailbox, nullptr, value);
}

uint32_t ReadMailBoxAnswer(int mailbox, uint32_t* value, bool* fresh)
{
    uint32_t status = 0;
    const uint32_t result = SendMailBoxRead(mailbox, &status, value);
    *fresh = result == 0 && (status & amcc::IncomingMailboxFull(mailbox)) != 0;
    return result;
}

uint32_t WriteMailBox(int mailbox, uint32_t value)
{
    if (!ValidMailbox(mailbox)) {
        ShowError(FormatText("WriteMailBox(): Invalid MailBox %d valid range %d - %d", mailbox, 1, 4));
        return amcc::kErrorBadArgument;
    }
    // Prepared once: three of these go with every replayed block.
    static CPreparedList prepared([] {
        CRegList list;
        list.WriteAbsolute(0, 0);           // 0: address and value
        list.Trace(0, 0, 45, nullptr);      // 1-5: the address as argument
        list.Trace(0, 0, 46, nullptr);      // 6-10
        return list.Items();
    }());
    const uint32_t address = g_dwRegisterBase + 4 * static_cast<uint32_t>(mailbox - 1);
    bool sent = false;
    {
        std::lock_guard<std::mutex> lock(prepared.lock);
        prepared.working = prepared.prepared;
        prepared.working[0].address = address;
        prepared.working[0].value = value;
        prepared.working[1].address = address;
        sent = SendList(g_hDevice, prepared.working);
    }
    if (!sent) {
        const uint32_t error = plat::GetLastError();
        ShowError(FormatText("WriteMailBox()failed %d", static_cast<int>(error)));
        return error;
    }
    return 0;
}
