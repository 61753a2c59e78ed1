#include "vfio/vfiocard.h"

#include "driver/drivertrace.h"

#include <cerrno>
#include <cstring>
#include <thread>

namespace vfio {

namespace {

// The controller's registers that stopping an engine reads and writes, by
// offset in port range 0.
constexpr uint32_t kMasterWriteAddress = 0x24;       // card-to-host engine's next bus address
constexpr uint32_t kMasterReadAddress = 0x2C;        // host-to-card engine's next bus address
constexpr uint32_t kBusMasterControlStatus = 0x3C;   // MCSR
constexpr uint32_t kWriteTransferEnable = 0x00000400;   // MCSR bit 10: the card-to-host engine runs
constexpr uint32_t kReadTransferEnable = 0x00004000;    // MCSR bit 14: the host-to-card engine runs
constexpr uint32_t kMcsrActionBits = 0x0F000000;        // resets: a 1 acts once, so never written back
constexpr uint32_t kAllOnes = 0xFFFFFFFF;                // what a read of a card that is gone gives
// While the line stands asserted for the driver and no service unmasks it
// (the driver has masked a line that stays up), an unmask every 10 ms samples
// its level, so that the driver learns when it goes low.
constexpr int kLineSampleMs = 10;
// Accepted interrupts in a row after each of which the line was asserted
// again at once: as many as the driver's interrupt service takes before it
// masks a line that its routine acknowledges but that never goes low.
constexpr uint32_t kMaxRefires = 100;

} // namespace

CVfioCard::CVfioCard(std::shared_ptr<CVfioDevice> device, unsigned unit)
    : m_device(std::move(device)), m_uUnit(unit)
{
}

CVfioCard::~CVfioCard()
{
    StopInterruptThread();
}

drv::CardConfiguration CVfioCard::Configuration() const
{
    return m_device->Configuration();
}

bool CVfioCard::RegionOffset(uint32_t ioAddress, uint64_t* offset) const
{
    for (const CVfioDevice::PortRange& range : m_device->PortRanges()) {
        if (ioAddress >= range.start && ioAddress - range.start < range.length) {
            *offset = range.regionOffset + (ioAddress - range.start);
            return true;
        }
    }
    return false;
}

uint32_t CVfioCard::ReadPort(uint32_t ioAddress)
{
    uint64_t offset = 0;
    if (m_dwGoneError.load() != 0 || !RegionOffset(ioAddress, &offset))
        return kAllOnes;
    uint32_t value = 0;
    if (const int error = m_device->ReadRegister(offset, &value); error != 0) {
        Vanished("read", ioAddress, -error);
        return kAllOnes;
    }
    return value;
}

void CVfioCard::WritePort(uint32_t ioAddress, uint32_t value)
{
    uint64_t offset = 0;
    if (m_dwGoneError.load() != 0 || !RegionOffset(ioAddress, &offset))
        return;
    int error;
    {
        // An interrupt that the write causes (a DMA block that completes at
        // once) is reported by the writing thread, so that the driver
        // services it there when the list ends, as it does for any card:
        // the line lock, held across the write, keeps the interrupt thread
        // from taking it first.
        std::lock_guard<std::mutex> lock(m_lineLock);
        error = m_device->WriteRegister(offset, value);
        if (error == 0 && m_pHost != nullptr && TakeInterruptLocked())
            ReportLineLocked(true);
    }
    if (error != 0)
        Vanished("write", ioAddress, -error);
}

void CVfioCard::Vanished(const char* access, uint32_t ioAddress, int error)
{
    // EIO and ENODEV are what VFIO gives for a card that has left the bus;
    // any other failure ends the card's use all the same.
    uint32_t expected = 0;
    if (!m_dwGoneError.compare_exchange_strong(expected, static_cast<uint32_t>(error)))
        return;
    drv::TraceDriverLine(m_uUnit, drv::kTraceAlways,
                         "VFIO: the DAVUR1 at %s stopped answering (register %s at 0x%X: %s); the session fails: "
                         "close it, check the card and its slot, and open it again",
                         m_device->Address().c_str(), access, ioAddress, std::strerror(error));
    // A card that is gone asserts nothing: the driver stops servicing it.
    std::lock_guard<std::mutex> lock(m_lineLock);
    ReportLineLocked(false);
}

void CVfioCard::AttachHost(drv::IHostBus* host)
{
    if (host == nullptr) {
        StopInterruptThread();
        // A detached card masters nothing: both engines stop before the
        // host takes their buffers out of the IOMMU.
        const uint32_t base = m_device->Configuration().portStart[0];
        const uint32_t mcsr = ReadPort(base + kBusMasterControlStatus);
        const uint32_t engines = kWriteTransferEnable | kReadTransferEnable;
        if (m_dwGoneError.load() == 0 && (mcsr & engines) != 0)
            WritePort(base + kBusMasterControlStatus, mcsr & ~(kMcsrActionBits | engines));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lineLock);
        m_pHost = host;
        if (m_bThreadRunning)
            return;
        m_nStopFd = m_device->Kernel().EventFd();
        if (m_nStopFd < 0) {
            drv::TraceDriverLine(m_uUnit, drv::kTraceAlways, "VFIO: no eventfd for the interrupt thread: %s",
                                 std::strerror(-m_nStopFd));
            m_nStopFd = -1;
            return;
        }
        m_bThreadRunning = true;
    }
    if (!m_interruptThread.Start([this] { return InterruptThread(); }, plat::ThreadPriority::Highest)) {
        drv::TraceDriverLine(m_uUnit, drv::kTraceAlways, "VFIO: cannot start the interrupt thread");
        std::lock_guard<std::mutex> lock(m_lineLock);
        m_bThreadRunning = false;
    }
}

void CVfioCard::StopInterruptThread()
{
    int stopFd = -1;
    {
        std::lock_guard<std::mutex> lock(m_lineLock);
        m_pHost = nullptr;
        stopFd = m_nStopFd;
    }
    if (stopFd >= 0)
        m_device->Kernel().WriteEventFd(stopFd, 1);
    m_interruptThread.Join();
    std::lock_guard<std::mutex> lock(m_lineLock);
    m_bThreadRunning = false;
    if (m_nStopFd >= 0)
        m_device->Kernel().Close(m_nStopFd);
    m_nStopFd = -1;
}

bool CVfioCard::TakeInterruptLocked()
{
    uint64_t count = 0;
    return m_device->Kernel().ReadEventFd(m_device->InterruptEventFd(), &count) == 0 && count != 0;
}

void CVfioCard::ReportLineLocked(bool asserted)
{
    m_bReportedAsserted = asserted;
    if (m_pHost != nullptr)
        m_pHost->SetInterruptLine(asserted);
}

bool CVfioCard::UnmaskLocked()
{
    // The kernel signals at once, within the unmask, if the line is still
    // asserted; the count is left for the interrupt thread, which reports it.
    m_device->UnmaskInterrupt();
    const int fd = m_device->InterruptEventFd();
    bool readable = false;
    return m_device->Kernel().Poll(&fd, 1, 0, &readable) > 0 && readable;
}

uint32_t CVfioCard::InterruptThread()
{
    IKernel& kernel = m_device->Kernel();
    int stopFd;
    {
        std::lock_guard<std::mutex> lock(m_lineLock);
        stopFd = m_nStopFd;
    }
    const int fds[2] = {m_device->InterruptEventFd(), stopFd};
    for (;;) {
        int timeoutMs;
        {
            std::lock_guard<std::mutex> lock(m_lineLock);
            timeoutMs = m_bReportedAsserted ? kLineSampleMs : -1;
        }
        bool readable[2] = {false, false};
        const int ready = kernel.Poll(fds, 2, timeoutMs, readable);
        if (ready < 0 && ready != -EINTR) {
            drv::TraceDriverLine(m_uUnit, drv::kTraceAlways, "VFIO: waiting for the card's interrupt failed: %s",
                                 std::strerror(-ready));
            return 1;
        }
        if (readable[1])
            return 0;
        std::unique_lock<std::mutex> lock(m_lineLock, std::try_to_lock);
        if (!lock.owns_lock()) {
            std::this_thread::yield();
            continue;
        }
        if (m_pHost == nullptr || m_dwGoneError.load() != 0)
            continue;
        if (readable[0]) {
            if (TakeInterruptLocked())
                ReportLineLocked(true);
        } else if (ready == 0 && m_bReportedAsserted && !UnmaskLocked()) {
            ReportLineLocked(false);
        }
    }
}

void CVfioCard::InterruptServiced(bool accepted)
{
    std::lock_guard<std::mutex> lock(m_lineLock);
    if (m_pHost == nullptr || m_dwGoneError.load() != 0)
        return;
    if (!UnmaskLocked()) {
        m_dwRefires = 0;
        ReportLineLocked(false);
        return;
    }
    // Asserted again at once. After a run that took the card's interrupt it
    // is most likely the card's next one: the line went low and high again
    // while masked, and is reported so (the thread reports it high when it
    // takes the count). After a run that found nothing of the card's, or
    // after kMaxRefires such runs in a row, it stands asserted for the
    // driver, which masks a line that stays up.
    if (accepted && ++m_dwRefires < kMaxRefires)
        ReportLineLocked(false);
}

void CVfioCard::StopBusMaster(uint32_t busAddress, uint32_t length)
{
    // The driver holds the register lock: no list writes MCSR meanwhile.
    const uint32_t base = m_device->Configuration().portStart[0];
    const uint32_t mcsr = ReadPort(base + kBusMasterControlStatus);
    if (m_dwGoneError.load() != 0)
        return;
    uint32_t stop = 0;
    auto aimedAt = [&](uint32_t addressRegister) {
        return ReadPort(base + addressRegister) - busAddress < length;
    };
    if ((mcsr & kWriteTransferEnable) != 0 && aimedAt(kMasterWriteAddress))
        stop |= kWriteTransferEnable;
    if ((mcsr & kReadTransferEnable) != 0 && aimedAt(kMasterReadAddress))
        stop |= kReadTransferEnable;
    if (stop != 0)
        WritePort(base + kBusMasterControlStatus, mcsr & ~(kMcsrActionBits | stop));
}

} // namespace vfio
