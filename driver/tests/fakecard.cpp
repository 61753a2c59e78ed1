#include "driver/tests/fakecard.h"

#include <chrono>
#include <thread>

namespace drvtest {

CFakeCard::CFakeCard() = default;

drv::CardConfiguration CFakeCard::Configuration() const
{
    drv::CardConfiguration config;
    config.version1 = 0x0102;
    config.version2 = 0x0304;
    config.portStart[0] = kPortBase;
    config.portLength[0] = kPortLength;
    config.portStart[1] = kAuxBase;
    config.portLength[1] = kAuxLength;
    config.memStart[0] = 0xFEB00000;
    config.memLength[0] = 0x1000;
    return config;
}

uint32_t* CFakeCard::PortLocked(uint32_t ioAddress)
{
    if (ioAddress >= kPortBase && ioAddress + 4 <= kPortBase + kPortLength)
        return &m_regs[(ioAddress - kPortBase) / 4];
    if (ioAddress >= kAuxBase && ioAddress + 4 <= kAuxBase + kAuxLength)
        return &m_aux[(ioAddress - kAuxBase) / 4];
    return nullptr;
}

uint32_t CFakeCard::ReadPort(uint32_t ioAddress)
{
    const uint32_t value = ReadPortNow(ioAddress);
    // The delay falls between taking the value and handing it back, which is
    // where a read-modify-write of another thread would slip in.
    if (const int us = m_nReadDelayUs.load(); us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    return value;
}

uint32_t CFakeCard::ReadPortNow(uint32_t ioAddress)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_accesses.push_back({false, ioAddress, 0});
    if (ioAddress == kPortBase + kIcsr)
        ++m_icsrReads;
    const uint32_t* port = PortLocked(ioAddress);
    const uint32_t value = port != nullptr ? *port : 0xFFFFFFFF;
    m_accesses.back().value = value;
    if (ioAddress == kPortBase + m_dwRaiseOffset) {
        m_dwRaiseOffset = 0xFFFFFFFF;
        m_regs[kIcsr / 4] |= m_dwRaiseBits & kIcsrStatusBits;
        UpdateLineLocked();
    }
    return value;
}

void CFakeCard::WritePort(uint32_t ioAddress, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_accesses.push_back({true, ioAddress, value});
    uint32_t* port = PortLocked(ioAddress);
    if (port == nullptr)
        return;
    if (ioAddress == kPortBase + kIcsr) {
        // Status bits clear where 1 is written; the other bits take the value.
        const uint32_t status = *port & kIcsrStatusBits & ~value;
        *port = (value & ~kIcsrStatusBits) | status;
        UpdateLineLocked();
        return;
    }
    *port = value;
}

void CFakeCard::AttachHost(drv::IHostBus* host)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pHost = host;
    if (host != nullptr)
        ++m_nAttachCount;
}

void CFakeCard::SetRegister(uint32_t offset, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_regs[offset / 4] = value;
}

uint32_t CFakeCard::Register(uint32_t offset) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_regs[offset / 4];
}

uint32_t CFakeCard::AuxRegister(uint32_t offset) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_aux[offset / 4];
}

void CFakeCard::RaiseStatus(uint32_t bits)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_regs[kIcsr / 4] |= bits & kIcsrStatusBits;
    UpdateLineLocked();
}

void CFakeCard::RaiseStatusOnRead(uint32_t offset, uint32_t bits)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dwRaiseOffset = offset;
    m_dwRaiseBits = bits;
}

void CFakeCard::ForceLine(bool asserted)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bForced = asserted;
    UpdateLineLocked();
}

bool CFakeCard::Line() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bLine;
}

void CFakeCard::UpdateLineLocked()
{
    m_bLine = m_bForced || (m_regs[kIcsr / 4] & kIcsrStatusBits) != 0;
    if (m_pHost != nullptr)
        m_pHost->SetInterruptLine(m_bLine);
}

size_t CFakeCard::AccessCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_accesses.size();
}

size_t CFakeCard::IcsrReadCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_icsrReads;
}

std::vector<PortAccess> CFakeCard::Accesses() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_accesses;
}

void CFakeCard::ClearAccesses()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_accesses.clear();
    m_icsrReads = 0;
}

drv::IHostBus* CFakeCard::Host() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pHost;
}

} // namespace drvtest
