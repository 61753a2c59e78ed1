#include "cardlib/session.h"

#include "cardlib/amcc.h"
#include "cardlib/isr.h"
#include "cardlib/profile.h"
#include "cardlib/report.h"
#include "platform/lasterror.h"

#include <cstdio>
#include <cstring>
#include <string>

drv::DeviceHandle g_hDevice = 0;
drv::DeviceHandle g_hStatusDevice = 0;
drv::DeviceHandle g_hIntDevice = 0;
drv::DeviceHandle g_hDmaDevice = 0;
uint32_t g_dwRegisterBase = 0;
plat::EventHandle g_hIntEvents[kIntEventCount] = {};
drv::DmaBufferInfo g_DmaBuffer = {};
bool g_bDmaBufferAllocated = false;
bool g_bIsrInstalled = false;

plat::EventHandle g_hStatusEvent = 0;
plat::EventHandle g_hFifoReadDone = 0;
plat::EventHandle g_hFifoWriteDone = 0;
plat::EventHandle g_hDataReady = 0;
plat::EventHandle g_hRecordEvent = 0;
plat::EventHandle g_hReplayEvent = 0;
plat::EventHandle g_hTransferEvent = 0;

using cardlib::FormatText;
using cardlib::ShowError;
using cardlib::ShowSessionInfo;

namespace {

constexpr uint32_t kErrorIsrRefused = 1119;

uint32_t ConfigWord(const uint8_t* config, uint32_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, config + offset, sizeof(value));
    return value;
}

uint16_t ConfigHalf(const uint8_t* config, uint32_t offset)
{
    uint16_t value = 0;
    std::memcpy(&value, config + offset, sizeof(value));
    return value;
}

bool HandleValid(drv::DeviceHandle handle)
{
    return handle != 0 && handle != drv::kInvalidDeviceHandle;
}

void CloseHandleOf(drv::DeviceHandle& handle)
{
    if (HandleValid(handle))
        drv::CloseDeviceHandle(handle);
    handle = 0;
}

} // namespace

drv::DeviceHandle OpenDeviceHandle(const char* baseName, int unit, bool shared)
{
    char path[64];
    std::snprintf(path, sizeof(path), "\\\\.\\%s%0d", baseName, unit);
    return drv::OpenDevicePath(path, shared);
}

uint32_t OpenDevice()
{
    const cardlib::CardLibProfile& profile = cardlib::g_cardLibProfile;
    std::string info;

    // 1. Four independent handles to the card.
    drv::DeviceHandle* handles[] = {&g_hDevice, &g_hStatusDevice, &g_hIntDevice, &g_hDmaDevice};
    for (drv::DeviceHandle* handle : handles) {
        *handle = OpenDeviceHandle("VORN", 0, true);
        if (*handle == drv::kInvalidDeviceHandle) {
            const uint32_t error = plat::GetLastError();
            info += FormatText("Could not open DAVUR1 Device %d\r\n", static_cast<int>(error));
            ShowSessionInfo(info);
            return error;
        }
    }

    // 2. The card's configuration record.
    uint8_t config[drv::kConfigSize] = {};
    uint32_t returned = 0;
    if (!drv::DeviceIoControl(g_hDevice, drv::kIoctlGetConfiguration, nullptr, 0, config,
                              sizeof(config), &returned)) {
        const uint32_t error = plat::GetLastError();
        info += FormatText("WinRTGetFullConfiguration failed %d\r\n", static_cast<int>(error));
        ShowSessionInfo(info);
        return error;
    }

    // 3. Version and ranges; port range 0 is the register base.
    info += FormatText("Version %d - %d\r\n", ConfigHalf(config, drv::kConfigVersion1),
                       ConfigHalf(config, drv::kConfigVersion2));
    if (profile.showSessionTextAfterVersion)
        ShowSessionInfo(info);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t start = ConfigWord(config, drv::kConfigPortStart + 4 * i);
        const uint32_t length = ConfigWord(config, drv::kConfigPortLength + 4 * i);
        info += FormatText("Port Range %X ", i);
        info += FormatText("%X - ", start);
        info += FormatText("%X\r\n", start + length);
    }
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t start = ConfigWord(config, drv::kConfigMemStart + 4 * i);
        const uint32_t length = ConfigWord(config, drv::kConfigMemLength + 4 * i);
        info += FormatText("Memo Range %X ", i);
        info += FormatText("%X - ", start);
        info += FormatText("%X\r\n", start + length);
    }
    g_dwRegisterBase = ConfigWord(config, drv::kConfigPortStart);

    // 4. The five interrupt events.
    for (plat::EventHandle& event : g_hIntEvents) {
        event = plat::CreateEvent(false);
        if (!event) {
            ShowError("Could not create Win32 interrupt event");
            return plat::GetLastError();
        }
    }

    // 5. The DMA common buffer; the driver chooses its size.
    if (!drv::DeviceIoControl(g_hDevice, drv::kIoctlAllocateDma, nullptr, 0, &g_DmaBuffer,
                              sizeof(g_DmaBuffer), &returned)) {
        const uint32_t error = plat::GetLastError();
        g_DmaBuffer = {};
        if (profile.dmaErrorWithNumber)
            ShowError(FormatText("Error allocating DMA buffer %d", static_cast<int>(error)));
        else
            ShowError("Error allocating DMA buffer ");
        return error;
    }

    // 6.
    info += FormatText(profile.bufferSizeLineEndsLine ? "Buffer Size %d\r\n" : "Buffer Size %d",
                       static_cast<int>(g_DmaBuffer.size));
    ShowSessionInfo(info);
    g_bDmaBufferAllocated = true;

    // 7. The interrupt service list.
    if (!SetUpAmccIsr()) {
        ShowError("SetUpAmccIsr failed");
        return kErrorIsrRefused;
    }

    // 8.
    g_bIsrInstalled = true;
    for (plat::EventHandle event : g_hIntEvents)
        plat::ResetEvent(event);
    return 0;
}

uint32_t CloseDevice()
{
    DisableAmccInterrupts();

    if (g_bIsrInstalled) {
        StopInterrupts();
        g_bIsrInstalled = false;
    }

    if (g_bDmaBufferAllocated) {
        uint32_t returned = 0;
        if (!drv::DeviceIoControl(g_hDevice, drv::kIoctlFreeDma, &g_DmaBuffer, sizeof(g_DmaBuffer),
                                  nullptr, 0, &returned)) {
            ShowError(FormatText("WinRTDMAFreeBuffer() failed %d",
                                 static_cast<int>(plat::GetLastError())));
        }
        g_bDmaBufferAllocated = false;
        g_DmaBuffer = {};
    }

    for (plat::EventHandle& event : g_hIntEvents) {
        if (event)
            plat::CloseEvent(event);
        event = 0;
    }

    CloseHandleOf(g_hDevice);
    CloseHandleOf(g_hStatusDevice);
    CloseHandleOf(g_hDmaDevice);
    CloseHandleOf(g_hIntDevice);
    return 0;
}

uint8_t* DmaBufferBytes()
{
    if (!g_bDmaBufferAllocated || g_DmaBuffer.userAddress == 0)
        return nullptr;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(g_DmaBuffer.userAddress));
}
