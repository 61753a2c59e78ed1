#pragma once
// VORNInterrupt on the simulated card, driven the way the operator drives
// it, with the card's register log read as a trace of what the program sent.
#include "frame/tests/programfixture.h"
#include "interrupt/vorninterrupt.h"
#include "interrupt/vorninterruptdlg.h"

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace interrupttest {

// Register offsets of the trace.
constexpr uint32_t kMailbox1 = 0x00;
constexpr uint32_t kMailbox2 = 0x04;
constexpr uint32_t kMailbox4 = 0x0C;
constexpr uint32_t kWriteCount = 0x28;   // MasterWriteTransferCount: one card-to-host block
constexpr uint32_t kReadCount = 0x30;    // MasterReadTransferCount: one host-to-card block
constexpr uint32_t kIcsr = 0x38;

// A card whose time moves only when the test steps it: every DMA transfer
// waits for the test's Advance.
cardsim::SimCardOptions SteppedCard(uint64_t bytesPerSecond = 1000000);
cardsim::SimCardOptions Rate(uint64_t bytesPerSecond);

// "mb2 01000E17": a control word send (mailboxes 1, 2, 4, status requests
// left out), "rd 00010000" a card-to-host block, "wr 00010000" a
// host-to-card block, "icsr 00005F00" an interrupt control value (the
// interrupt service list's acknowledgements left out).
std::string TraceLine(const char* what, uint32_t value);

// Expected traces: a line times times, and parts one after the other.
std::vector<std::string> Repeat(const std::string& line, int times);
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts);

class CInterruptFixture : public frametest::CProgramFixture {
protected:
    void TearDown() override;

    // The card with these options, then VORNInterrupt's start-up.
    void StartInterrupt(const cardsim::SimCardOptions& options);
    void StartInterruptWithoutCard();

    CVORNInterruptApp& App() { return *m_interrupt; }
    CVORNInterruptDlg& Dlg() { return m_interrupt->InterruptDlg(); }
    void PressRead();
    void PressWrite();

    // The trace of the card's register log since its last clear.
    std::vector<std::string> Trace() const;
    // The interrupt control values written (acknowledgements left out).
    std::vector<uint32_t> IcsrValues() const;
    size_t Count(uint32_t offset) const;

    // A thread that lets the card's DMA work run (Advance(0) every periodUs)
    // until StopPumping; for a stepped card while the user-interface thread
    // waits in a command.
    void StartPumping(uint32_t periodUs = 200);
    void StopPumping();
    // Steps a stepped card until done() holds, running the event loop.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

    // Steps a stepped card's time 1 ms at a time until it has written a
    // buffer-ready report (bit 26 of incoming mailbox 4); false after maxMs.
    bool AdvanceUntilReport(uint32_t maxMs);

    // A fresh folder for the card's VORN_SIM_TX files, removed after the
    // test; and the bytes a stream's output played into it.
    std::string MakeTxFolder();
    std::vector<uint8_t> TxFile(int stream) const;

    // The tester's worker is blocked at the closed gate.
    bool WorkerAtGate() const;

    CVORNInterruptApp* m_interrupt = nullptr;

private:
    std::string m_txFolder;
    std::atomic<bool> m_bPumping{false};
    std::thread m_pump;
};

} // namespace interrupttest
