#pragma once
// A host for the simulated card in tests: one block of DMA memory at a fixed
// bus address, and a record of the interrupt line.
#include "driver/backend.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace cardsim::test {

class CFakeHost : public drv::IHostBus {
public:
    static constexpr uint32_t kBusBase = 0x20000000;
    explicit CFakeHost(uint32_t size = 0x100000);

    void SetInterruptLine(bool asserted) override;
    bool BusRead(uint32_t busAddress, void* data, uint32_t length) override;
    bool BusWrite(uint32_t busAddress, const void* data, uint32_t length) override;

    uint8_t* Memory() { return m_memory.data(); }
    uint32_t Size() const { return uint32_t(m_memory.size()); }
    bool Line() const;
    std::vector<bool> LineChanges() const;   // every level the card handed over
    void ClearLineChanges();

private:
    bool inside(uint32_t busAddress, uint32_t length) const;

    std::vector<uint8_t> m_memory;
    mutable std::mutex m_mutex;
    bool m_bLine = false;
    std::vector<bool> m_changes;
};

} // namespace cardsim::test
