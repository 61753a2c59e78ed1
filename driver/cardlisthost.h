#pragma once
// The list host of one card: port access through the card backend, trace
// lines with the card's unit, event signals, and the meaning of the section
// marks for the part of a list that is running.
#include "driver/listhost.h"

#include <mutex>

namespace drv {

class CCardContext;

enum class ListSection {
    Request,   // a list request: marks mean nothing; the caller holds the register lock
    Install,   // installation part of an interrupt service list: ends at 0x0001000B
    Routine,   // interrupt routine: ends at 0x00010014 (ours) or 0x00010015 (not ours)
    Deferred,  // deferred part: 0x0001000D..0x0001000E hold the routine lock;
               // every port access takes the register lock by itself
};

class CCardListHost : public IListHost {
public:
    // routineLock: the lock that the interrupt routine holds while it runs;
    // needed for ListSection::Deferred only.
    CCardListHost(CCardContext& card, ListSection section, std::mutex* routineLock = nullptr);
    ~CCardListHost() override;
    CCardListHost(const CCardListHost&) = delete;
    CCardListHost& operator=(const CCardListHost&) = delete;

    uint32_t ReadPort(uint32_t ioAddress) override;
    void WritePort(uint32_t ioAddress, uint32_t value) override;
    void TraceLine(uint32_t level, const std::string& line) override;
    bool TraceShown(uint32_t level) const override;
    void SignalEvent(uint32_t eventHandle) override;
    MarkAction OnMark(uint32_t command) override;

private:
    CCardContext& m_card;
    ListSection m_section;
    std::mutex* m_pRoutineLock;
    bool m_bRoutineLockHeld = false;
};

} // namespace drv
