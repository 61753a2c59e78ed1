#pragma once
// Everything the driver keeps for one card: the backend, the host memory it
// sits behind (if any), its configuration, the register lock that makes a
// list one unit, the DMA common buffers and the interrupt service. The
// driver attaches itself to the card once, as the card's host bus, when the
// context starts, and detaches when it shuts down.
#include "driver/backend.h"
#include "driver/device.h"
#include "driver/dmapool.h"
#include "driver/interruptservice.h"
#include "driver/requests.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace drv {

class CCardContext : public IHostBus {
public:
    // memory: the host's DMA mappings for the card; nullptr for a card that
    // reaches the buffers through the driver's own bus (IHostBus).
    CCardContext(unsigned unit, std::shared_ptr<ICardBackend> card, std::shared_ptr<IHostMemory> memory = nullptr);
    ~CCardContext() override;
    CCardContext(const CCardContext&) = delete;
    CCardContext& operator=(const CCardContext&) = delete;

    void Start();
    // Stops the interrupt service, detaches from the card, releases every
    // buffer; later requests on the card's handles fail with ENODEV (19).
    void Shutdown();
    bool Removed() const { return m_bRemoved.load(); }

    unsigned Unit() const { return m_uUnit; }
    ICardBackend& Backend() { return *m_card; }
    const ICardBackend* BackendPointer() const { return m_card.get(); }
    const CardConfiguration& Configuration() const { return m_config; }
    uint32_t RegisterBase() const { return m_config.portStart[0]; }
    // Held for the whole of a list, and by the interrupt routine.
    std::mutex& RegisterLock() { return m_registerLock; }

    // The requests; each returns 0 or an error number.
    void FillConfiguration(uint8_t record[kConfigSize]) const;
    uint32_t AllocateDma(DeviceHandle owner, DmaBufferInfo& info);
    uint32_t FreeDma(DeviceHandle owner, const DmaBufferInfo& info);
    uint32_t ProcessList(std::vector<ControlItem>& items);
    uint32_t SetInterruptList(DeviceHandle owner, std::vector<ControlItem>& items);
    uint32_t SingleItem(ControlItem& item);
    // A handle of this card is closed: its interrupt service list and buffers go.
    void ReleaseHandle(DeviceHandle owner);

    CInterruptService& Interrupts() { return m_interrupts; }
    CDmaPool& DmaPool() { return m_dma; }

    // IHostBus
    void SetInterruptLine(bool asserted) override;
    bool BusRead(uint32_t busAddress, void* data, uint32_t length) override;
    bool BusWrite(uint32_t busAddress, const void* data, uint32_t length) override;
    bool BusWriteGather(uint32_t busAddress, const BusPiece* pieces, size_t count) override;
    bool BusReadScatter(uint32_t busAddress, const BusBuffer* pieces, size_t count) override;
    bool BusRangeMapped(uint32_t busAddress, uint32_t length) override;
    // The DMA pool's lock is the only one a bus access takes, and nothing
    // calls the card while holding it.
    bool BusAccessIsLeaf() const override { return true; }

private:
    // What a buffer release runs before the buffer's bus address is free.
    CDmaPool::StopTransfers StopTransfers();
    uint32_t Refuse(const char* what, const std::string& reason);

    unsigned m_uUnit;
    std::shared_ptr<ICardBackend> m_card;
    std::shared_ptr<IHostMemory> m_memory;   // outlives the pool's buffers
    CardConfiguration m_config;
    std::mutex m_registerLock;
    CDmaPool m_dma;
    CInterruptService m_interrupts;
    std::mutex m_lifeLock;
    bool m_bStarted = false;
    std::atomic<bool> m_bRemoved{false};
};

} // namespace drv
