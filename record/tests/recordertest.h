#pragma once
// The recording engine on the simulated card through the real driver, the
// card library's session and its interrupt monitor, with a capturing main
// dialog instead of the program's dialogs. The stream files go to a fresh
// temporary directory per test.
#include "cardlib/intmonitor.h"
#include "cardlib/testing/capturedlg.h"
#include "cardlib/testing/simsession.h"
#include "cardsim/simcard.h"
#include "record/recordingengine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace recordtest {

constexpr uint32_t kWordA = 0xA0000000;
constexpr uint32_t kWordB = 0xB0000000;

// The fields of a stream file's header.
struct Header {
    bool statusRun;       // 0..31 all 0x01
    bool fillers;         // 39..63, 72..95, 112..1023 all 0x20
    uint32_t recFileStatus;
    uint16_t signallingTimeslot;
    uint8_t idleCodeMask;
    uint64_t startTime;
    uint64_t closingTime;
    uint64_t lastByte;
};
Header ParseHeader(const std::vector<uint8_t>& bytes);
// Checks a finished file's header: 0x01 run, fillers, 13, 16, 0x55, 39, and
// both times plausible local file times (multiples of 10000, start not
// after close, within the test's run).
void ExpectFinishedHeader(const std::vector<uint8_t>& bytes, uint64_t notBefore, uint64_t notAfter);
// Checks that the data after the header is word k = base + (k mod 2^28)
// from k = firstWord on (the card's count at its first word) with nothing
// missing, repeated or foreign; words gives how many.
void ExpectCountingWords(const std::vector<uint8_t>& bytes, uint32_t base, size_t* words = nullptr,
                         uint64_t firstWord = 0);

std::vector<uint8_t> ReadWholeFile(const std::string& path);

class CRecorderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A card with these options behind "\\.\VORN0", the session events,
    // OpenDevice, ResetAmcc and the interrupt monitor.
    void OpenSession(const cardsim::SimCardOptions& options);
    void CloseSession();

    // The Write command.
    void Write();
    // The Write command that stops a recording on a card whose clock is
    // stopped: the card is stepped meanwhile, as its clock would, so that
    // the DMA reads of the stop's tail complete.
    void StopWhilePumping();
    // Waits for the last recorder's worker to end.
    void JoinWorker();

    std::string PathA() const { return m_engine.StreamPath(true); }
    std::string PathB() const { return m_engine.StreamPath(false); }

    // Interrupt control values written to the ICSR, in order (without the
    // interrupt service list's acknowledgements of status bits).
    std::vector<uint32_t> IcsrWrites() const;
    // Steps a card whose clock is stopped until done() holds; false after
    // timeoutMs of real time.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
    // Waits in real time for done() with the card's clock running.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

    std::string m_directory;
    cardlib::testing::CCaptureDlg m_dlg;
    bool m_bRunning = false;
    std::unique_ptr<cardlib::testing::CSimSession> m_session;
    std::shared_ptr<cardsim::CSimCard> m_card;   // the session's card
    CInterruptMonitor* m_monitor = nullptr;      // the session's monitor
    record::CRecordingEngine m_engine;
    uint64_t m_startedAt = 0;   // local file time at SetUp
};

} // namespace recordtest
