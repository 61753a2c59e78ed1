#pragma once
// A fixture that drives the simulated card the way the card library and the
// driver do: register writes at absolute I/O addresses, status requests and
// their answers, DMA started by the lists' read-modify-write of MCSR, ICSR
// acknowledged the way the interrupt service list does it. Time is stepped
// with Advance (no clock thread), so every test is deterministic.
#include "cardsim/amccregs.h"
#include "cardsim/cardregs.h"
#include "cardsim/simcard.h"
#include "cardsim/tests/fakehost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace cardsim::test {

using namespace amcc;

constexpr uint32_t kIdleControl2 = 0x1000283;   // control word 2 after the Open's initial words
constexpr uint32_t kRunControl1 = 0x340000;

class CardFixture : public ::testing::Test {
protected:
    void SetUp() override { Make(DeterministicOptions()); }
    void TearDown() override {
        if (card)
            card->AttachHost(nullptr);
    }

    static SimCardOptions DeterministicOptions() {
        SimCardOptions options;
        options.startClock = false;
        return options;
    }

    void Make(const SimCardOptions& options) {
        if (card)
            card->AttachHost(nullptr);
        card = std::make_unique<CSimCard>(options);
        base = card->RegisterBase();
        card->AttachHost(&host);
    }

    uint32_t Rd(uint32_t offset) { return card->ReadPort(base + offset); }
    void Wr(uint32_t offset, uint32_t value) { card->WritePort(base + offset, value); }
    void WriteMailbox(int mailbox, uint32_t value) { Wr(4 * uint32_t(mailbox - 1), value); }
    uint32_t ReadMailbox(int mailbox) { return Rd(kIncomingMailbox1 + 4 * uint32_t(mailbox - 1)); }
    // One status exchange: the request in outgoing mailbox 1, the answer read back.
    uint32_t Status(uint32_t request) {
        WriteMailbox(1, request);
        int mailbox = int((request >> 26) & 3) + 1;
        return ReadMailbox(mailbox);
    }
    void EnableInterrupts(uint32_t value) {
        uint32_t icsr = Rd(kInterruptControlStatus);
        Wr(kInterruptControlStatus, (icsr & 0xFF000000) | value);
    }
    // The interrupt service list's acknowledge: write back as read, so every
    // pending status bit is cleared and the enables stay.
    uint32_t Acknowledge() {
        uint32_t icsr = Rd(kInterruptControlStatus);
        Wr(kInterruptControlStatus, icsr & 0xFF3FDF1F);
        return icsr & icsr::kStatusMask;
    }
    void Control2(uint32_t value) {
        cw2 = value;
        WriteMailbox(2, value);
    }

    // DmaReadFifo / DmaWriteFifo register sequence, then card time until the
    // engine stops (or maxSteps ms pass). Returns true if it completed.
    bool DmaRead(uint32_t length, uint32_t busAddress = CFakeHost::kBusBase, int maxSteps = 50) {
        Wr(kMasterWriteAddress, busAddress);
        Wr(kMasterWriteTransferCount, length);
        Wr(kBusMasterControlStatus, (Rd(kBusMasterControlStatus) & 0xFF00) | 0x400);
        return waitEngine(mcsr::kWriteTransferEnable, icsr::kWriteDoneStatus, maxSteps);
    }
    bool DmaWrite(uint32_t length, uint32_t busAddress = CFakeHost::kBusBase, int maxSteps = 50) {
        Wr(kMasterReadAddress, busAddress);
        Wr(kMasterReadTransferCount, length);
        Wr(kBusMasterControlStatus, (Rd(kBusMasterControlStatus) & 0xFF00) | 0x4000);
        return waitEngine(mcsr::kReadTransferEnable, icsr::kReadDoneStatus, maxSteps);
    }

    // Record start of the recording program from the idle words, then time
    // runs until the streams have produced `words` words each.
    void StartRecording() {
        Control2(((kIdleControl2 & ~0x3u) | 0xC0 | 0xC00));
        Control2(cw2 | 0x100);
        WriteMailbox(1, kRunControl1 | 0x1000000);
        WriteMailbox(1, kRunControl1);
        EnableInterrupts(0x5F00);
        Control2(cw2 & ~0xC0u);
        Control2(cw2 & ~0x100u);
        Control2(cw2 | 0x3);
    }
    void StopRecording() {
        EnableInterrupts(0x0F00);
        WriteMailbox(1, 0x1000000);
        WriteMailbox(1, 0);
        Control2((cw2 & ~0x3u) | 0xC0);
    }
    // Card time for `words` words at the default rate (64000 words/s).
    static uint32_t MicrosecondsFor(uint64_t words) { return uint32_t((words * 1000000 + 63999) / 64000); }

    // One pass of the recording engine over a stream: bytes waiting, full
    // blocks less one, transfer bit cleared, FIFO remainder, 32-byte tail.
    // Appends what the host received to `out`; returns false if a read stalled.
    bool TransferStream(int s, std::vector<uint8_t>& out, uint32_t advancePerBlockUs = 0) {
        uint32_t waiting = (Status(s == 0 ? 0x16000000 : 0x26000000) & 0x3FFFF) * 4;
        if (waiting == 0)
            return true;
        int blocks = int(waiting / 0x10000) - 1;
        uint32_t bits = s == 0 ? 0x14 : 0x18;
        uint32_t xfer = s == 0 ? 0x4 : 0x8;
        Control2(cw2 | bits);
        bool ok = true;
        for (int i = 0; i < blocks; ++i) {
            ok &= readInto(0x10000, out);
            if (advancePerBlockUs)
                card->Advance(advancePerBlockUs);
        }
        Control2(cw2 & ~xfer);
        uint32_t remainder = (Status(0x06000000) & 0x1FF) * 4;
        if (remainder > 0)
            ok &= readInto(remainder, out);
        ok &= readInto(32, out);
        Control2(cw2 & ~bits);
        return ok;
    }

    // Checks that the bytes are counting words base + k for k = first, first + 1, ...
    static ::testing::AssertionResult IsCountingRun(const std::vector<uint8_t>& bytes, uint32_t base,
                                                    uint32_t first = 0) {
        if (bytes.size() % 4)
            return ::testing::AssertionFailure() << "length " << bytes.size() << " is not whole words";
        for (size_t i = 0; i < bytes.size() / 4; ++i) {
            uint32_t word;
            std::memcpy(&word, bytes.data() + 4 * i, 4);
            uint32_t expected = base + ((first + uint32_t(i)) & 0x0FFFFFFF);
            if (word != expected)
                return ::testing::AssertionFailure()
                       << "word " << i << " is 0x" << std::hex << word << ", expected 0x" << expected;
        }
        return ::testing::AssertionSuccess();
    }

    CFakeHost host;
    std::unique_ptr<CSimCard> card;
    uint32_t base = 0;
    uint32_t cw2 = kIdleControl2;

private:
    bool waitEngine(uint32_t enableBit, uint32_t doneBit, int maxSteps) {
        for (int i = 0; i <= maxSteps; ++i) {
            card->Advance(i == 0 ? 0 : 1000);
            if (!(Rd(kBusMasterControlStatus) & enableBit)) {
                uint32_t icsr = Rd(kInterruptControlStatus);
                Wr(kInterruptControlStatus, (icsr & 0xFF00DF1F) | doneBit);   // clear only this bit
                return (icsr & doneBit) != 0;
            }
        }
        return false;
    }
    bool readInto(uint32_t length, std::vector<uint8_t>& out) {
        std::memset(host.Memory(), 0xEE, length);
        bool ok = DmaRead(length);
        out.insert(out.end(), host.Memory(), host.Memory() + length);
        return ok;
    }
};

} // namespace cardsim::test
