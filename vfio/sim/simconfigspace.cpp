/*
 * Models a PCI configuration space as two byte arrays with the same offsets: the contents, and a
 * mask of the bits a driver may change. The constructor fills in both, and Write() lets through
 * only masked bits, so read-only ids, the command register and BAR sizing need no special cases
 * there.
 */
#include "vfio/sim/simconfigspace.h"

#include <linux/pci_regs.h>

#include <cstring>

namespace vfio::sim {

namespace {

constexpr uint16_t kWritableCommand = PCI_COMMAND_IO | PCI_COMMAND_MEMORY | PCI_COMMAND_MASTER
                                      | PCI_COMMAND_INTX_DISABLE;
// Class 07h, subclass 80h: a communication controller of another kind.
constexpr uint32_t kClassCode = 0x078000;
constexpr uint8_t kInterruptPinA = 1;
constexpr uint8_t kInterruptLine = 11;

} // namespace

CSimConfigSpace::CSimConfigSpace(uint16_t vendor, uint16_t device, uint8_t revision, uint16_t subsystem,
                                 const SimBar (&bars)[6])
{
    Put16(PCI_VENDOR_ID, vendor);
    Put16(PCI_DEVICE_ID, device);
    m_bytes[PCI_REVISION_ID] = revision;
    // The lowest byte of this register is PCI_REVISION_ID, so the revision is merged in; without
    // it this write would clear the byte set just before.
    Put32(PCI_CLASS_REVISION, (kClassCode << 8) | revision);
    Put16(PCI_SUBSYSTEM_VENDOR_ID, vendor);
    Put16(PCI_SUBSYSTEM_ID, subsystem);
    m_bytes[PCI_INTERRUPT_LINE] = kInterruptLine;
    m_bytes[PCI_INTERRUPT_PIN] = kInterruptPinA;
    // The mask is 0x407, stored low byte first: 0x07 here and 0x04 in the next byte.
    m_writable[PCI_COMMAND] = static_cast<uint8_t>(kWritableCommand);
    m_writable[PCI_COMMAND + 1] = static_cast<uint8_t>(kWritableCommand >> 8);
    m_writable[PCI_INTERRUPT_LINE] = 0xFF;
    for (int bar = 0; bar < 6; ++bar) {
        if (bars[bar].size == 0)
            continue;
        const uint32_t offset = PCI_BASE_ADDRESS_0 + 4 * bar;
        const uint32_t flags = bars[bar].io ? PCI_BASE_ADDRESS_SPACE_IO : PCI_BASE_ADDRESS_MEM_TYPE_32;
        // A driver sizes a BAR by writing all ones and reading it back, which needs a power of two
        // as size. For 64 I/O bytes the address bits are 0xFFFFFFC0, and the driver reads
        // 0xFFFFFFC1, with bit 0 as the fixed I/O flag.
        const uint32_t addressBits = ~(bars[bar].size - 1) & (bars[bar].io ? PCI_BASE_ADDRESS_IO_MASK
                                                                            : PCI_BASE_ADDRESS_MEM_MASK);
        Put32(offset, (bars[bar].start & addressBits) | flags);
        for (int b = 0; b < 4; ++b)
            m_writable[offset + b] = static_cast<uint8_t>(addressBits >> (8 * b));
    }
}

// The range from offset to offset + length must lie within m_bytes.
void CSimConfigSpace::Read(uint32_t offset, void* data, uint32_t length) const
{
    std::memcpy(data, m_bytes + offset, length);
}

void CSimConfigSpace::Write(uint32_t offset, const void* data, uint32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t mask = m_writable[offset + i];
        m_bytes[offset + i] = static_cast<uint8_t>((m_bytes[offset + i] & ~mask) | (bytes[i] & mask));
    }
}

uint16_t CSimConfigSpace::Command() const
{
    uint16_t command;
    std::memcpy(&command, m_bytes + PCI_COMMAND, sizeof(command));
    return command;
}

void CSimConfigSpace::SetCommand(uint16_t command)
{
    // Unlike Write(), this replaces the whole register: bits outside kWritableCommand become 0
    // instead of keeping their value.
    Put16(PCI_COMMAND, command & kWritableCommand);
}

void CSimConfigSpace::Put16(uint32_t offset, uint16_t value)
{
    std::memcpy(m_bytes + offset, &value, sizeof(value));
}

void CSimConfigSpace::Put32(uint32_t offset, uint32_t value)
{
    std::memcpy(m_bytes + offset, &value, sizeof(value));
}

} // namespace vfio::sim
