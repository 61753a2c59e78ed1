#pragma once
// VORNReplay on the frame with its real dialogs, on the simulated card
// through the real driver, driven the way the operator drives it: the File
// commands answer with the path the test puts in the file-open dialog's
// place (the program's chooser), Read is chosen from the menu. Files go to a
// fresh temporary directory per test.
#include "frame/tests/programfixture.h"
#include "record/recordingengine.h"
#include "replay/vornreplay.h"

#include <QString>

#include <cstdint>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace replaytest {

// Line rate of an E1 stream, bytes per second.
constexpr uint64_t kLineRate = 256000;

// A slow line (bytes per second): the outputs never run low within a test,
// so the card reports nothing of its own and every feeding pass is one the
// test asked for with Report.
constexpr uint64_t kSlowLine = 1000;
// Byte 3 of the card's buffer-ready report: bit 26 with bit 28 (A), 29 (B).
constexpr uint8_t kReportA = 0x14;
constexpr uint8_t kReportB = 0x24;
constexpr uint8_t kReportAB = 0x34;

// One host write of a control word or of the interrupt control value, as
// the card's register log has it: outgoing mailbox 1, 2 or 4 (1..4), or 0
// for the ICSR.
struct ControlWrite {
    int mailbox;
    uint32_t value;
    bool operator==(const ControlWrite&) const = default;
};
void PrintTo(const ControlWrite& w, std::ostream* os);
// Compares two write logs; a difference is shown from the first write that
// differs, with the writes around it.
::testing::AssertionResult SameWrites(const std::vector<ControlWrite>& actual,
                                      const std::vector<ControlWrite>& expected);
constexpr int kIcsr = 0;

// length bytes whose little-endian 32-bit word k is base + k: every block of
// such a file differs from every other.
std::vector<uint8_t> CountingBytes(size_t length, uint32_t base);
std::vector<uint8_t> Blocks(uint8_t value, size_t count);

class CReplayTest : public frametest::CProgramFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // VORNReplay on a simulated card whose streams play at this rate.
    void StartReplay(uint64_t bytesPerSecond);
    // VORNReplay without a card.
    void StartReplayWithoutCard();
    CVORNReplayApp& App() { return *m_replay; }

    // File > Stream A or Stream B with the operator picking path, or
    // cancelling when there is none.
    void Choose(bool streamA, const std::optional<std::string>& path);
    void PressRead();
    bool Running();

    // A file of these bytes in the test's directory; its path.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);

    // What a stream's output played on the line (the card's VORN_SIM_TX
    // file, A.out or B.out).
    std::vector<uint8_t> Played(int stream) const;
    // What the card's output of a stream took from the host, in order.
    std::vector<uint8_t> Sent(int stream) const;
    size_t SentBlocks(int stream) const;
    bool WaitForSentBlocks(int stream, size_t blocks, int timeoutMs = 5000);
    // The control-word and ICSR writes in the card's log, in order, without
    // status requests and without the interrupt service list's
    // acknowledgements.
    std::vector<ControlWrite> ControlWrites() const;
    // The card reports the streams of byte3 ready, as its own logic does.
    void Report(uint8_t byte3);
    // Read while a replay runs (the stop sequence), with the card reporting
    // byte3 once the sequence waits for the worker's cycle, so that the
    // cycle ends at once.
    void PressReadWithReport(uint8_t byte3);
    // 500 Hz (end-of-file) beeps since the test began.
    static size_t EndOfFileBeeps();
    // Waits until the player's worker is blocked at the closed gate: after
    // a stop it has finished its last cycle.
    bool WaitForWorkerAtGate(int timeoutMs = 8000);

    // Records both streams with VORNRecord's engine on a simulated card of
    // its own (8 MB/s per stream) until stream A's file holds dataBytes
    // after its header, stops, and closes that session. The engine still
    // holds the two files without sharing, until it goes.
    std::unique_ptr<record::CRecordingEngine> RecordStreams(uint64_t dataBytes);

    std::string m_directory;
    std::string m_txFolder;   // the card's played bytes
    CVORNReplayApp* m_replay = nullptr;
    std::optional<QString> m_choice;
};

} // namespace replaytest
