#pragma once
// The device namespace: units "\\.\VORN<unit>" and the handles opened on
// them. A unit's card is the one installed with InstallCard; otherwise unit 0
// gets the card that VORN_CARD names (driver/cardregistry.h), chosen once
// (until the namespace is reset): unset, empty or "none" means no card.
// Every open gives a new handle of its own; handle numbers are not reused.
//
// A request holds its handle for as long as it runs (CHandleUse). Close
// takes the handle out of the namespace at once, so a request that arrives
// afterwards fails with the invalid-handle error (9), then waits for the requests
// in flight on it to end, and only then releases what the handle owns (its
// interrupt service list, its DMA buffers): once Close returns, nothing of
// that owner is left and nothing of it can be installed any more.
#include "driver/backend.h"
#include "driver/device.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace drv {

class CCardContext;

class CDeviceNamespace;

// One request's hold on its handle, from Acquire until it goes out of scope.
class CHandleUse {
public:
    CHandleUse() = default;
    CHandleUse(CHandleUse&& other) noexcept;
    CHandleUse& operator=(CHandleUse&&) = delete;
    ~CHandleUse();

    // The card behind the handle; nullptr when the handle is not open.
    CCardContext* Card() const { return m_card.get(); }
    explicit operator bool() const { return m_card != nullptr; }

private:
    friend class CDeviceNamespace;
    CHandleUse(CDeviceNamespace* space, DeviceHandle device, std::shared_ptr<CCardContext> card);

    CDeviceNamespace* m_space = nullptr;
    DeviceHandle m_device = kInvalidDeviceHandle;
    std::shared_ptr<CCardContext> m_card;
};

class CDeviceNamespace {
public:
    static CDeviceNamespace& Instance();

    // A new handle, or kInvalidDeviceHandle with the last error set (2).
    DeviceHandle Open(const std::string& path);
    // Holds an open handle for one request; empty for a handle that is not
    // open (or is being closed).
    CHandleUse Acquire(DeviceHandle device);
    // The card behind an open handle; nullptr for a handle that is not open.
    std::shared_ptr<CCardContext> Lookup(DeviceHandle device);
    // Waits for the handle's requests in flight, then releases what it owns.
    bool Close(DeviceHandle device);
    // The card behind the route that VORN_CARD_ROUTE names.
    void InstallCard(unsigned unit, std::shared_ptr<ICardBackend> card);
    // The card and its host memory as they are.
    void InstallCard(unsigned unit, std::shared_ptr<ICardBackend> card, std::shared_ptr<IHostMemory> memory);
    void Reset();

    // "\\.\VORN<decimal unit>" with no sign and no leading zeros.
    static bool ParsePath(const std::string& path, unsigned& unit);

private:
    struct CUnit {
        std::shared_ptr<CCardContext> card;
        const ICardBackend* pInstalled = nullptr;   // the backend as InstallCard was given it
        bool bChosen = false;   // installed, or taken from VORN_CARD
    };

    struct CHandleEntry {
        std::shared_ptr<CCardContext> card;
        uint32_t dwInFlight = 0;   // requests holding the handle
    };

    friend class CHandleUse;
    CDeviceNamespace() = default;
    std::shared_ptr<CCardContext> CardFromEnvironmentLocked(unsigned unit);
    void InstallChoice(unsigned unit, const ICardBackend* installed, std::shared_ptr<ICardBackend> backend,
                       std::shared_ptr<IHostMemory> memory);
    void EndUse(DeviceHandle device);

    std::mutex m_lock;
    std::condition_variable m_useEnded;
    std::map<unsigned, CUnit> m_units;
    std::map<DeviceHandle, CHandleEntry> m_handles;
    // Handles taken out by Close whose requests are still in flight.
    std::map<DeviceHandle, uint32_t> m_closing;
    DeviceHandle m_nextHandle = 0x100;
};

} // namespace drv
