#pragma once
// A small card for the driver's tests: a 64-byte register file at port range
// 0, a 16-byte second port range, an ICSR (offset 0x38) whose status bits 16
// to 21 are write-1-to-clear, and an interrupt line that is asserted while a
// status bit is pending or while a test forces it (a shared line that some
// other device holds). It counts every port access.
#include "driver/backend.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace drvtest {

constexpr uint32_t kPortBase = 0xE000;
constexpr uint32_t kPortLength = 64;
constexpr uint32_t kAuxBase = 0xE400;
constexpr uint32_t kAuxLength = 16;
constexpr uint32_t kIcsr = 0x38;
constexpr uint32_t kIcsrStatusBits = 0x003F0000;

struct PortAccess {
    bool write;
    uint32_t address;
    uint32_t value;
};

class CFakeCard : public drv::ICardBackend {
public:
    CFakeCard();

    drv::CardConfiguration Configuration() const override;
    uint32_t ReadPort(uint32_t ioAddress) override;
    void WritePort(uint32_t ioAddress, uint32_t value) override;
    void AttachHost(drv::IHostBus* host) override;
    uint32_t RefusedRequestError() const override { return m_dwRefused.load(); }

    // --- test side ---
    void SetRefusedRequestError(uint32_t error) { m_dwRefused = error; }
    void SetRegister(uint32_t offset, uint32_t value);   // no side effects
    uint32_t Register(uint32_t offset) const;
    uint32_t AuxRegister(uint32_t offset) const;
    // Sets ICSR status bits as their sources would and updates the line.
    void RaiseStatus(uint32_t bits);
    // Holds the line asserted regardless of ICSR (false lets it follow ICSR).
    void ForceLine(bool asserted);
    bool Line() const;
    // Makes every port read take this long, to widen race windows.
    void SetReadDelayMicroseconds(int us) { m_nReadDelayUs = us; }
    // The next read of this register offset raises these ICSR status bits
    // right after it has taken its value.
    void RaiseStatusOnRead(uint32_t offset, uint32_t bits);

    size_t AccessCount() const;
    size_t IcsrReadCount() const;
    std::vector<PortAccess> Accesses() const;
    void ClearAccesses();
    int AttachCount() const { return m_nAttachCount.load(); }
    drv::IHostBus* Host() const;

private:
    uint32_t ReadPortNow(uint32_t ioAddress);
    void UpdateLineLocked();
    uint32_t* PortLocked(uint32_t ioAddress);

    mutable std::mutex m_lock;
    uint32_t m_regs[kPortLength / 4] = {};
    uint32_t m_aux[kAuxLength / 4] = {};
    bool m_bForced = false;
    bool m_bLine = false;
    drv::IHostBus* m_pHost = nullptr;
    std::vector<PortAccess> m_accesses;
    size_t m_icsrReads = 0;
    uint32_t m_dwRaiseOffset = 0xFFFFFFFF;
    uint32_t m_dwRaiseBits = 0;
    std::atomic<uint32_t> m_dwRefused{0};
    std::atomic<int> m_nReadDelayUs{0};
    std::atomic<int> m_nAttachCount{0};
};

} // namespace drvtest
