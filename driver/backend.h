#pragma once
// The narrow interfaces between the driver, a card and the host it sits in.
// What belongs to the card (ICardBackend): its configuration, register read
// and write at an I/O address, its interrupt line, stopping its bus-master
// engines. What the host provides (IHostMemory): DMA memory made reachable
// at the bus addresses the driver hands out. The simulated DAVUR1 pulls host
// memory through IHostBus, which the driver serves from its own table of
// buffers; a card behind an IOMMU (VFIO) reaches the same buffers through
// the IOMMU mappings that its IHostMemory makes, and uses only the line of
// IHostBus. The driver never asks which kind of card it has.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace drv {

struct CardConfiguration {
    uint16_t version1 = 0;
    uint16_t version2 = 0;
    uint32_t portStart[6] = {};
    uint32_t portLength[6] = {};
    uint32_t memStart[6] = {};
    uint32_t memLength[6] = {};
};

// One contiguous piece of a bus-master write gathered from card memory.
struct BusPiece {
    const void* data;
    uint32_t length;   // bytes
};

// One contiguous piece of card memory that a bus-master read fills.
struct BusBuffer {
    void* data;
    uint32_t length;   // bytes
};

// What the card sees of the host: its interrupt line and bus-master memory.
class IHostBus {
public:
    virtual ~IHostBus() = default;
    // Level of the card's interrupt line; called whenever it may have changed.
    virtual void SetInterruptLine(bool asserted) = 0;
    // Bus-master access by bus address; false when the address range does not
    // lie inside host memory that the driver mapped for the card.
    virtual bool BusRead(uint32_t busAddress, void* data, uint32_t length) = 0;
    virtual bool BusWrite(uint32_t busAddress, const void* data, uint32_t length) = 0;
    // The pieces one after the other from busAddress, all or none: false,
    // with nothing written, when the whole range does not lie inside mapped
    // memory. By default gathered into one BusWrite.
    virtual bool BusWriteGather(uint32_t busAddress, const BusPiece* pieces, size_t count)
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i) {
            const auto* data = static_cast<const uint8_t*>(pieces[i].data);
            bytes.insert(bytes.end(), data, data + pieces[i].length);
        }
        return BusWrite(busAddress, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Host memory from busAddress on into the pieces one after the other,
    // all or none: false, with nothing read, when the whole range does not
    // lie inside mapped memory. By default one BusRead, then spread.
    virtual bool BusReadScatter(uint32_t busAddress, const BusBuffer* pieces, size_t count)
    {
        size_t length = 0;
        for (size_t i = 0; i < count; ++i)
            length += pieces[i].length;
        std::vector<uint8_t> bytes(length);
        if (!BusRead(busAddress, bytes.data(), static_cast<uint32_t>(length)))
            return false;
        const uint8_t* from = bytes.data();
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(pieces[i].data, from, pieces[i].length);
            from += pieces[i].length;
        }
        return true;
    }
    // Whether [busAddress, busAddress + length) lies inside mapped memory:
    // what a host-to-card transfer checks when the card has nowhere to keep
    // the bytes it takes (they would be read and thrown away). By default
    // one BusRead into scratch memory.
    virtual bool BusRangeMapped(uint32_t busAddress, uint32_t length)
    {
        std::vector<uint8_t> bytes(length);
        return length > 0 && BusRead(busAddress, bytes.data(), length);
    }
    // True when the bus accesses neither call into the card nor wait for a
    // lock that is held around a call into the card: the card may then make
    // them while holding its own lock, straight from its own buffers.
    virtual bool BusAccessIsLeaf() const { return false; }
};

class ICardBackend {
public:
    virtual ~ICardBackend() = default;
    virtual CardConfiguration Configuration() const = 0;
    // 32-bit port access at an absolute I/O address inside one of the ports.
    virtual uint32_t ReadPort(uint32_t ioAddress) = 0;
    virtual void WritePort(uint32_t ioAddress, uint32_t value) = 0;
    // The driver attaches itself once per card; nullptr detaches.
    virtual void AttachHost(IHostBus* host) = 0;
    // Stops every bus-master transfer whose next bus address lies in
    // [busAddress, busAddress + length), as the host's clearing of the
    // engine's enable bit would (no completion, no abort is reported), and
    // returns only once no bus access of the card is in progress. The driver
    // calls it when a DMA buffer is released, before that bus address can be
    // handed out again, so that a late transfer never reaches the next
    // owner's buffer. The driver holds the card's register lock around it
    // (no list runs meanwhile, so a card may read and write its bus-master
    // control register here), but no lock that BusRead or BusWrite take. A
    // card without bus-master engines has nothing to stop.
    virtual void StopBusMaster(uint32_t /*busAddress*/, uint32_t /*length*/) {}
    // After each run of the interrupt routine, with whether it took the
    // interrupt as the card's: a card whose line the host masks on every
    // interrupt (a level-triggered line under VFIO) unmasks it here and, if
    // the line has gone low, says so through SetInterruptLine(false). Called
    // without the register lock.
    virtual void InterruptServiced(bool /*accepted*/) {}
    // A non-zero error number makes the driver refuse every request to this
    // card with that number, without touching the card: fault injection on
    // a simulated card, a card that has vanished from the bus on a real one
    // (the request whose register access found it gone fails with it too).
    virtual uint32_t RefusedRequestError() const { return 0; }
};

// What the host provides a card's bus-master engines: DMA memory made
// reachable at a bus address. Without one (a simulated card on the driver's
// own bus) a buffer is on the bus as soon as the driver has it.
class IHostMemory {
public:
    virtual ~IHostMemory() = default;
    // Makes size bytes at memory (page-aligned) readable and writable by the
    // card at busAddress; 0 or an error number.
    virtual uint32_t MapForCard(uint32_t busAddress, void* memory, uint32_t size) = 0;
    // Takes the mapping made at busAddress away again; the driver calls it
    // only once the card's engines aimed at it are stopped.
    virtual void UnmapForCard(uint32_t busAddress, uint32_t size) = 0;
};

} // namespace drv
