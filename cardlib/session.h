#pragma once
// The device session: four handles to the card, its register base, the five
// interrupt events, the DMA common buffer and the interrupt service list.
// One session per process; only OpenDevice and CloseDevice change the
// session globals, and they run while no worker thread does.
//
// Handle partition (the library takes no lock of its own):
//   g_hDevice       every request not named below, from any thread
//   g_hStatusDevice GetAmccRegisters only (status poller's thread)
//   g_hIntDevice    ReadIntMailBox only (interrupt monitor's thread)
//   g_hDmaDevice    DmaReadFifo and DmaWriteFifo only (transfer threads)
#include "driver/device.h"
#include "driver/requests.h"
#include "platform/event.h"

#include <cstdint>

// Interrupt events; the index is also the position in the monitor's wait.
enum IntEvent : int {
    IntEventDmaError = 0,      // ICSR bit 20 or 21: bus-master abort
    IntEventFifoReadDone = 1,  // ICSR bit 18: card-to-host transfer complete
    IntEventFifoWriteDone = 2, // ICSR bit 19: host-to-card transfer complete
    IntEventMailboxIn = 3,     // ICSR bit 17: incoming-mailbox interrupt
    IntEventMailboxOut = 4,    // ICSR bit 16: outgoing-mailbox interrupt
};
constexpr int kIntEventCount = 5;

// Session globals: null (0) while closed.
extern drv::DeviceHandle g_hDevice;
extern drv::DeviceHandle g_hStatusDevice;
extern drv::DeviceHandle g_hIntDevice;
extern drv::DeviceHandle g_hDmaDevice;
extern uint32_t g_dwRegisterBase;                    // start of port range 0
extern plat::EventHandle g_hIntEvents[kIntEventCount]; // auto-reset
extern drv::DmaBufferInfo g_DmaBuffer;
extern bool g_bDmaBufferAllocated;
extern bool g_bIsrInstalled;

// Session events of the programs (manual-reset, created by the program's
// Open and closed by its Close; 0 while closed). Defined here so that every
// program and the library's block operations share one set.
extern plat::EventHandle g_hStatusEvent;    // the status poller's 400 ms wait
extern plat::EventHandle g_hFifoReadDone;   // DMA read complete, set by the monitor
extern plat::EventHandle g_hFifoWriteDone;  // DMA write complete, set by the monitor
extern plat::EventHandle g_hDataReady;      // buffer-ready report, set by the monitor
extern plat::EventHandle g_hRecordEvent;    // VORNRecord's run gate
extern plat::EventHandle g_hReplayEvent;    // VORNReplay's run gate
extern plat::EventHandle g_hTransferEvent;  // VORNInterrupt's test gate

// Opens "\\.\<baseName><unit>" for device-control requests only, sharing
// read and write when shared is set. kInvalidDeviceHandle on failure (the
// last error says why; 2 when there is no such device).
drv::DeviceHandle OpenDeviceHandle(const char* baseName, int unit, bool shared);

// 0, or the error number of the step that failed (1119 when the interrupt
// service list was refused). What the earlier steps made stays; CloseDevice
// releases it. Messages go to the main dialog (session information field
// and error line) as the program's profile says.
uint32_t OpenDevice();
// Always 0; runs every step whatever the previous one reported and releases
// only what exists.
uint32_t CloseDevice();

// The DMA common buffer's bytes in the program's address space (its user
// address), or nullptr while no buffer is allocated.
uint8_t* DmaBufferBytes();
