#include "driver/cardcontext.h"

#include "driver/cardlisthost.h"
#include "driver/drivertrace.h"
#include "driver/listinterpreter.h"
#include "driver/listvalidator.h"
#include "platform/lasterror.h"

#include <cstring>

namespace drv {

namespace {

void PutWord16(uint8_t* record, uint32_t offset, uint16_t value)
{
    record[offset] = static_cast<uint8_t>(value & 0xFF);
    record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutWord32(uint8_t* record, uint32_t offset, uint32_t value)
{
    for (int b = 0; b < 4; ++b)
        record[offset + b] = static_cast<uint8_t>(value >> (8 * b));
}

// A list on the calling thread: an interrupt that the card raises during it
// is serviced here once the register lock (released first, as the later
// member) is free again.
class CListRun {
public:
    explicit CListRun(CInterruptService& interrupts) : m_interrupts(interrupts) { m_interrupts.BeginList(); }
    ~CListRun() { m_interrupts.EndList(); }
    CListRun(const CListRun&) = delete;
    CListRun& operator=(const CListRun&) = delete;

private:
    CInterruptService& m_interrupts;
};

} // namespace

CCardContext::CCardContext(unsigned unit, std::shared_ptr<ICardBackend> card, std::shared_ptr<IHostMemory> memory)
    : m_uUnit(unit), m_card(std::move(card)), m_memory(std::move(memory)), m_config(m_card->Configuration()),
      m_dma(m_memory.get()), m_interrupts(*this)
{
}

CCardContext::~CCardContext()
{
    Shutdown();
}

void CCardContext::Start()
{
    std::lock_guard<std::mutex> life(m_lifeLock);
    if (m_bStarted || m_bRemoved)
        return;
    m_bStarted = true;
    if (!m_interrupts.Start())
        TraceDriverLine(m_uUnit, kTraceAlways, "cannot start the interrupt threads, error %u",
                        plat::GetLastError());
    m_card->AttachHost(this);
}

void CCardContext::Shutdown()
{
    std::lock_guard<std::mutex> life(m_lifeLock);
    if (m_bRemoved.exchange(true))
        return;
    if (m_bStarted)
        m_card->AttachHost(nullptr);
    m_interrupts.Shutdown();
    m_dma.FreeAll();
}

void CCardContext::FillConfiguration(uint8_t record[kConfigSize]) const
{
    std::memset(record, 0, kConfigSize);
    PutWord16(record, kConfigVersion1, m_config.version1);
    PutWord16(record, kConfigVersion2, m_config.version2);
    for (uint32_t r = 0; r < 6; ++r) {
        PutWord32(record, kConfigPortStart + 4 * r, m_config.portStart[r]);
        PutWord32(record, kConfigPortLength + 4 * r, m_config.portLength[r]);
        PutWord32(record, kConfigMemStart + 4 * r, m_config.memStart[r]);
        PutWord32(record, kConfigMemLength + 4 * r, m_config.memLength[r]);
    }
}

uint32_t CCardContext::AllocateDma(DeviceHandle owner, DmaBufferInfo& info)
{
    return m_dma.Allocate(owner, info);
}

uint32_t CCardContext::FreeDma(DeviceHandle owner, const DmaBufferInfo& info)
{
    const uint32_t error = m_dma.Free(owner, info, StopTransfers());
    if (error != 0)
        TraceDriverLine(m_uUnit, kTraceRefusal, "DMA free refused: no such buffer of this handle");
    return error;
}

uint32_t CCardContext::ProcessList(std::vector<ControlItem>& items)
{
    CListValidator validator(m_config, ListKind::Request);
    if (!validator.Validate(items.data(), items.size()))
        return Refuse("list", validator.Reason());
    CListRun run(m_interrupts);
    std::lock_guard<std::mutex> registers(m_registerLock);
    CCardListHost host(*this, ListSection::Request);
    CListInterpreter(items.data(), items.size(), RegisterBase()).Run(0, host);
    return 0;
}

uint32_t CCardContext::SetInterruptList(DeviceHandle owner, std::vector<ControlItem>& items)
{
    CListValidator validator(m_config, ListKind::InterruptService);
    if (!validator.Validate(items.data(), items.size()))
        return Refuse("interrupt service list", validator.Reason());
    return m_interrupts.Install(owner, items);
}

uint32_t CCardContext::SingleItem(ControlItem& item)
{
    CListValidator validator(m_config, ListKind::SingleItem);
    if (!validator.Validate(&item, 1))
        return Refuse("single item", validator.Reason());
    if (item.command == kCmdStopInterrupts) {
        m_interrupts.Stop();
        return 0;
    }
    CListRun run(m_interrupts);
    std::lock_guard<std::mutex> registers(m_registerLock);
    CCardListHost host(*this, ListSection::Request);
    CListInterpreter(&item, 1, RegisterBase()).Run(0, host);
    return 0;
}

void CCardContext::ReleaseHandle(DeviceHandle owner)
{
    m_interrupts.StopIfOwner(owner);
    m_dma.FreeOwnedBy(owner, StopTransfers());
}

CDmaPool::StopTransfers CCardContext::StopTransfers()
{
    // Under the register lock: a card may stop its engines by a read and a
    // write of its bus-master control register, which no list may split.
    return [this](uint32_t busAddress, uint32_t size) {
        std::lock_guard<std::mutex> registers(m_registerLock);
        m_card->StopBusMaster(busAddress, size);
    };
}

void CCardContext::SetInterruptLine(bool asserted)
{
    m_interrupts.OnInterruptLine(asserted);
}

bool CCardContext::BusRead(uint32_t busAddress, void* data, uint32_t length)
{
    return m_dma.BusRead(busAddress, data, length);
}

bool CCardContext::BusWrite(uint32_t busAddress, const void* data, uint32_t length)
{
    return m_dma.BusWrite(busAddress, data, length);
}

bool CCardContext::BusWriteGather(uint32_t busAddress, const BusPiece* pieces, size_t count)
{
    return m_dma.BusWriteGather(busAddress, pieces, count);
}

bool CCardContext::BusReadScatter(uint32_t busAddress, const BusBuffer* pieces, size_t count)
{
    return m_dma.BusReadScatter(busAddress, pieces, count);
}

bool CCardContext::BusRangeMapped(uint32_t busAddress, uint32_t length)
{
    return m_dma.RangeMapped(busAddress, length);
}

uint32_t CCardContext::Refuse(const char* what, const std::string& reason)
{
    TraceDriverLine(m_uUnit, kTraceRefusal, "%s refused: %s", what, reason.c_str());
    return plat::kErrorInvalidParameter;
}

} // namespace drv
