#pragma once
// The 256-byte PCI configuration space of a simulated function, as VFIO's
// config region shows it: ids, command and status, revision and class, six
// BARs, subsystem ids and the interrupt pin. Only the bits a driver may
// change take a write (command bits 0-2 and 10, the BARs' address bits, the
// interrupt line); a BAR written with all ones reads back its size mask, as
// BAR sizing expects.
#include <cstdint>

namespace vfio::sim {

struct SimBar {
    bool io = false;
    uint32_t start = 0;
    uint32_t size = 0;   // a power of two; 0: not implemented
};

class CSimConfigSpace {
public:
    static constexpr uint32_t kSize = 256;

    CSimConfigSpace(uint16_t vendor, uint16_t device, uint8_t revision, uint16_t subsystem,
                    const SimBar (&bars)[6]);

    // Bytes [offset, offset + length) inside the space (the caller checks).
    void Read(uint32_t offset, void* data, uint32_t length) const;
    void Write(uint32_t offset, const void* data, uint32_t length);
    uint16_t Command() const;
    void SetCommand(uint16_t command);

private:
    void Put16(uint32_t offset, uint16_t value);
    void Put32(uint32_t offset, uint32_t value);

    uint8_t m_bytes[kSize] = {};
    uint8_t m_writable[kSize] = {};   // per byte, the bits a write changes
};

} // namespace vfio::sim
