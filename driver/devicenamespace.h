#pragma once
// The device namespace: units "\\.\VORN<unit>" and the handles opened on
// them. A unit's card is the one installed with InstallCard; otherwise unit 0
// gets the card that VORN_CARD names, chosen once (until the namespace is
// reset): unset, empty or "none" means no card, "sim" the simulated DAVUR1.
// Every open gives a new handle of its own; handle numbers are not reused.
#include "driver/backend.h"
#include "driver/device.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace drv {

class CCardContext;

class CDeviceNamespace {
public:
    static CDeviceNamespace& Instance();

    // A new handle, or kInvalidDeviceHandle with the last error set (2).
    DeviceHandle Open(const std::string& path);
    // The card behind an open handle; nullptr for a handle that is not open.
    std::shared_ptr<CCardContext> Lookup(DeviceHandle device);
    bool Close(DeviceHandle device);
    void InstallCard(unsigned unit, std::shared_ptr<ICardBackend> card);
    void Reset();

    // "\\.\VORN<decimal unit>" with no sign and no leading zeros.
    static bool ParsePath(const std::string& path, unsigned& unit);

private:
    struct CUnit {
        std::shared_ptr<CCardContext> card;
        bool bChosen = false;   // installed, or taken from VORN_CARD
    };

    CDeviceNamespace() = default;
    std::shared_ptr<CCardContext> CardFromEnvironmentLocked(unsigned unit);

    std::mutex m_lock;
    std::map<unsigned, CUnit> m_units;
    std::map<DeviceHandle, std::shared_ptr<CCardContext>> m_handles;
    DeviceHandle m_nextHandle = 0x100;
};

} // namespace drv
