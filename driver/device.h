#pragma once
// The driver's user-side entry points: open a device by its path, send
// device-control requests, close. Failures set the platform's last error.
//
// The device namespace maps "\\.\VORN0" (and VORN1...) to a card backend.
// Which card backs it is chosen by the environment variable VORN_CARD
// (driver/cardregistry.h): unset or "none" means no card (the open fails
// with error 2), "sim" the simulated DAVUR1, "vfio..." a card through VFIO.
// Tests may install a backend of their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace drv {

class ICardBackend;
class IHostMemory;

using DeviceHandle = intptr_t;
constexpr DeviceHandle kInvalidDeviceHandle = -1;

// Opens an existing device for device-control requests only. Returns
// kInvalidDeviceHandle and sets the last error (2: no such device).
DeviceHandle OpenDevicePath(const std::string& path, bool shareReadWrite);
bool DeviceIoControl(DeviceHandle device, uint32_t code,
                     const void* in, uint32_t inSize,
                     void* out, uint32_t outSize, uint32_t* bytesReturned);
bool CloseDeviceHandle(DeviceHandle device);

// Installs the card behind unit name "VORN<unit>" (replacing the one chosen
// from VORN_CARD); nullptr removes it, so the unit has no card. The driver
// reaches it by the route that VORN_CARD_ROUTE names (directly when unset).
void InstallCard(unsigned unit, std::shared_ptr<ICardBackend> card);
// The same for a card and the host memory it sits behind, as they are.
void InstallCard(unsigned unit, std::shared_ptr<ICardBackend> card, std::shared_ptr<IHostMemory> memory);
// Forgets every installed card and open handle (tests only).
void ResetDeviceNamespace();

// Observes every request as it arrives, before the driver acts on it: the
// handle, the code, the input bytes and the output buffer's bytes as the
// caller filled them (a list request carries its list there). Tests use it to
// check lists word for word. Pass an empty function to remove it.
using RequestObserver = std::function<void(DeviceHandle device, uint32_t code,
                                           const std::vector<uint8_t>& in,
                                           const std::vector<uint8_t>& out)>;
void SetRequestObserver(RequestObserver observer);

// The trace level shown on the driver's trace output (VORN_TRACE_LEVEL,
// default 1: levels 0 and 1 are shown).
void SetTraceLevel(int level);

} // namespace drv
