#pragma once
// A DAVUR1 on the PCI bus, driven through VFIO: the card side of the driver's
// backend. Port access is a pread or pwrite of 32 bits at the offset of the
// I/O range's region; the interrupt line is the INTx eventfd, watched by a
// thread of its own; stopping a bus-master engine clears its enable bit in
// the controller's bus-master control register (MCSR). The card's DMA goes
// through the IOMMU into the buffers that CVfioDmaSpace maps, never through
// the driver's bus.
//
// The kernel masks the level-triggered line on each interrupt. The thread
// reports the line asserted when the eventfd counts; after each run of the
// interrupt routine (InterruptServiced) the line is unmasked, and if the
// kernel does not signal again at once, it has gone low and the driver is
// told so. If the kernel does signal at once after a run that took the
// card's interrupt, that is the card's next interrupt (the line went low and
// high while masked): the line is reported low and then high again. After a
// run that found nothing of the card's (or after many such re-assertions in
// a row) the line stays asserted for the driver, whose interrupt service
// masks it as it would on any bus; while it stands asserted with nothing
// servicing it, the thread samples it by an unmask every 10 ms, so that the
// driver learns when it goes low.
//
// A register write that made the card interrupt (the eventfd counts right
// after it) reports the line from the writing thread, so that the driver
// services it where the list ran, without the interrupt thread.
//
// A register access that fails (EIO or ENODEV: the card is gone from the
// bus) reads as all ones, ends the card's use with one trace line, and makes
// the driver refuse every later request with that error.
#include "driver/backend.h"
#include "platform/thread.h"
#include "vfio/vfiodevice.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace vfio {

class CVfioCard : public drv::ICardBackend {
public:
    CVfioCard(std::shared_ptr<CVfioDevice> device, unsigned unit);
    ~CVfioCard() override;

    // drv::ICardBackend
    drv::CardConfiguration Configuration() const override;
    uint32_t ReadPort(uint32_t ioAddress) override;
    void WritePort(uint32_t ioAddress, uint32_t value) override;
    void AttachHost(drv::IHostBus* host) override;
    void StopBusMaster(uint32_t busAddress, uint32_t length) override;
    void InterruptServiced(bool accepted) override;
    uint32_t RefusedRequestError() const override { return m_dwGoneError.load(); }

    const CVfioDevice& Device() const { return *m_device; }

private:
    // The region offset of an I/O address; false outside every port range.
    bool RegionOffset(uint32_t ioAddress, uint64_t* offset) const;
    // A failed register access: the card is gone.
    void Vanished(const char* access, uint32_t ioAddress, int error);
    uint32_t InterruptThread();
    void StopInterruptThread();
    // Under m_lineLock: takes the eventfd's count; true if it counted.
    bool TakeInterruptLocked();
    // Under m_lineLock: the level for the driver.
    void ReportLineLocked(bool asserted);
    // Under m_lineLock: unmasks INTx; true if the kernel signalled again at
    // once (the line is still asserted).
    bool UnmaskLocked();

    std::shared_ptr<CVfioDevice> m_device;
    unsigned m_uUnit;
    std::atomic<uint32_t> m_dwGoneError{0};

    // The line as the driver sees it: reported under this lock, so that the
    // thread's "asserted" and InterruptServiced's "low" never cross.
    std::mutex m_lineLock;
    drv::IHostBus* m_pHost = nullptr;
    bool m_bReportedAsserted = false;
    uint32_t m_dwRefires = 0;   // accepted runs in a row that found the line asserted again
    int m_nStopFd = -1;   // written to end the interrupt thread
    bool m_bThreadRunning = false;
    plat::CThread m_interruptThread;
};

} // namespace vfio
