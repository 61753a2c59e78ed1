#include "cardlib/dmafifo.h"

#include "cardlib/amcc.h"
#include "cardlib/maindlg.h"
#include "cardlib/reglist.h"
#include "cardlib/report.h"
#include "cardlib/session.h"
#include "control/controlbits.h"
#include "platform/event.h"
#include "platform/lasterror.h"

#include <cstring>
#include <mutex>
#include <string>

using cardlib::CPreparedList;
using cardlib::CRegList;
using cardlib::FormatText;
using cardlib::ShowError;

namespace {

// Card FIFO -> host: items 4 and 5 take the bus address and the length,
// the traces 6 and 10 their arguments.
CPreparedList& ReadFifoList()
{
    static CPreparedList list([] {
        CRegList l;
        l.Declare(0xFF00);                                   // 0: MCSR bits kept
        l.Declare(amcc::kMcsrWriteStart);                    // 1: start bit
        l.Declare(0);                                        // 2
        l.Declare(0);                                        // 3
        l.Write(amcc::MasterWriteAddress, 0);                // 4
        l.Write(amcc::MasterWriteTransferCount, 0);          // 5
        l.Trace(0, 4, 36, "Read: Set DMA transfer length 0x%X\n");          // 6-9
        l.Trace(0, 4, 37, "Read: Set DMA transfer address 0x%X\n");         // 10-14
        l.Read(amcc::BusMasterControlStatus);                // 15
        l.MoveFromRead(2);                                   // 16
        l.And(3, 2, 0);                                      // 17
        l.Or(2, 3, 1);                                       // 18
        l.MoveToTraceArg(2);                                 // 19
        l.Trace(0, 4, 51, "Read: Start DMA transfer, Wrote MCSR 0x%X\n");   // 20-25
        l.MoveToWrite(2);                                    // 26
        l.Write(amcc::BusMasterControlStatus, 0);            // 27
        return l.Items();
    }());
    return list;
}

// Host -> card FIFO: items 4 and 5 as above, traces 6 and 11.
CPreparedList& WriteFifoList()
{
    static CPreparedList list([] {
        CRegList l;
        l.Declare(0xFF00);                                   // 0
        l.Declare(amcc::kMcsrReadStart);                     // 1
        l.Declare(0);                                        // 2
        l.Declare(0);                                        // 3
        l.Write(amcc::MasterReadAddress, 0);                 // 4
        l.Write(amcc::MasterReadTransferCount, 0);           // 5
        l.Trace(0, 4, 37, "Write: Set DMA transfer length 0x%X\n");         // 6-10
        l.Trace(0, 4, 38, "Write: Set DMA transfer address 0x%X\n");        // 11-15
        l.Read(amcc::BusMasterControlStatus);                // 16
        l.MoveFromRead(2);                                   // 17
        l.And(3, 2, 0);                                      // 18
        l.Or(2, 3, 1);                                       // 19
        l.MoveToTraceArg(2);                                 // 20
        l.Trace(0, 4, 53, "Write: Start DMA Transfer, Wrote MCSR 0x%X\n");  // 21-26
        l.MoveToWrite(2);                                    // 27
        l.Write(amcc::BusMasterControlStatus, 0);            // 28
        return l.Items();
    }());
    return list;
}

bool SendPrepared(CPreparedList& list, uint32_t length, int addressTrace)
{
    std::lock_guard<std::mutex> lock(list.lock);
    list.working = list.prepared;
    list.working[4].value = g_DmaBuffer.busAddress;
    list.working[5].value = length;
    list.working[6].address = length;
    list.working[static_cast<size_t>(addressTrace)].address = g_DmaBuffer.busAddress;
    return cardlib::SendList(g_hDmaDevice, list.working);
}

// Copies between a caller's buffer and the common buffer only for a length
// that the common buffer holds.
uint8_t* CommonBufferFor(int32_t length)
{
    uint8_t* common = DmaBufferBytes();
    if (!common || length <= 0 || static_cast<uint32_t>(length) > g_DmaBuffer.size)
        return nullptr;
    return common;
}

void ChangeControl2(uint32_t clear, uint32_t set)
{
    if (CMainDlgCore* dlg = g_pMainDlg)
        dlg->ChangeAndSend(ControlWord::Control2, clear, set);
}

// Waits for a read block's completion and copies it out; false on time-out
// (the caller shows its own message, so that a completed block formats no
// text).
bool CompleteReadBlock(int32_t length, uint8_t* streamBuffer)
{
    const uint32_t result = plat::WaitForEvent(g_hFifoReadDone, cardlib::kReadBlockTimeoutMs);
    if (result == 0) {
        if (uint8_t* common = CommonBufferFor(length); common && streamBuffer)
            std::memcpy(streamBuffer, common, static_cast<size_t>(length));
        plat::ResetEvent(g_hFifoReadDone);
        return true;
    }
    return false;
}

} // namespace

uint32_t DmaReadFifo(uint32_t length)
{
    if (length < 4 || length > g_DmaBuffer.size) {
        ShowError(FormatText("BufferReadFifo: Invalid Length %d valid range 4-%d",
                             static_cast<int>(length), static_cast<int>(g_DmaBuffer.size)));
        return amcc::kErrorBadArgument;
    }
    if (length % 4 != 0) {
        ShowError("DmaReadFifo: Invalid Length,  must be on a DWORD boundary");
        return amcc::kErrorBadArgument;
    }
    if (!SendPrepared(ReadFifoList(), length, 10)) {
        const uint32_t error = plat::GetLastError();
        ShowError(FormatText("BufferReadFifo() failed %d", static_cast<int>(error)));
        return error;
    }
    return 0;
}

uint32_t DmaWriteFifo(uint32_t length)
{
    if (length < 4 || length > g_DmaBuffer.size) {
        ShowError(FormatText("DmaWriteFifo: Invalid Length %d valid range 4-%d",
                             static_cast<int>(length), static_cast<int>(g_DmaBuffer.size)));
        return amcc::kErrorBadArgument;
    }
    if (length % 4 != 0) {
        ShowError("DmaWriteFifo: Invalid Length,  must be on a DWORD boundary");
        return amcc::kErrorBadArgument;
    }
    if (!SendPrepared(WriteFifoList(), length, 11)) {
        const uint32_t error = plat::GetLastError();
        ShowError(FormatText("DmaWriteFifo() failed %d", static_cast<int>(error)));
        return error;
    }
    return 0;
}

namespace cardlib {

bool ReadFifoBlock(int32_t length, uint8_t* streamBuffer)
{
    plat::ResetEvent(g_hFifoReadDone);
    if (length <= 0)
        return false;
    DmaReadFifo(static_cast<uint32_t>(length));
    if (CompleteReadBlock(length, streamBuffer))
        return true;
    ShowError("Buffer: DMA write complete failed");
    return false;
}

bool SendFifoBlock(int32_t length, bool streamA, const uint8_t* streamBuffer,
                   const std::atomic<bool>& stop)
{
    if (stop)
        return false;
    StageFifoBlock(length, streamBuffer);
    return SendStagedFifoBlock(length, streamA);
}

void StageFifoBlock(int32_t length, const uint8_t* streamBuffer)
{
    if (uint8_t* common = CommonBufferFor(length); common && streamBuffer)
        std::memcpy(common, streamBuffer, static_cast<size_t>(length));
}

uint8_t* FifoStagingBuffer(int32_t length)
{
    return CommonBufferFor(length);
}

bool SendStagedFifoBlock(int32_t length, bool streamA)
{
    const uint32_t xfer = streamA ? CW2_A_XFER : CW2_B_XFER;
    ChangeControl2(0, CW2_FIFO_WRITE | xfer);

    plat::ResetEvent(g_hFifoWriteDone);
    DmaWriteFifo(static_cast<uint32_t>(length));
    const uint32_t result = plat::WaitForEvent(g_hFifoWriteDone, kWriteBlockTimeoutMs);
    if (result != 0) {
        ShowError(FormatText("Buffer:WaitForDMAReadComplete failed, timeout %d",
                             static_cast<int>(plat::kWaitTimeout)));
    }
    plat::ResetEvent(g_hFifoWriteDone);

    ChangeControl2(xfer, 0);
    ChangeControl2(CW2_FIFO_WRITE, 0);
    return result == 0;
}

bool ReadTestFifoBlock(int32_t length, uint8_t* streamBuffer)
{
    DmaReadFifo(static_cast<uint32_t>(length));
    if (CompleteReadBlock(length, streamBuffer))
        return true;
    ShowError(FormatText("Buffer: DMA write complete failed, %d", static_cast<int>(plat::kWaitTimeout)));
    return false;
}

bool SendTestFifoBlock(int32_t length, const uint8_t* streamBuffer)
{
    if (uint8_t* common = CommonBufferFor(length); common && streamBuffer)
        std::memcpy(common, streamBuffer, static_cast<size_t>(length));
    DmaWriteFifo(static_cast<uint32_t>(length));
    const uint32_t result = plat::WaitForEvent(g_hFifoWriteDone, kWriteBlockTimeoutMs);
    if (result != 0) {
        ShowError(FormatText("Buffer:WaitForDMAReadComplete failed, timeout%d",
                             static_cast<int>(plat::kWaitTimeout)));
    }
    plat::ResetEvent(g_hFifoWriteDone);
    return result == 0;
}

} // namespace cardlib
