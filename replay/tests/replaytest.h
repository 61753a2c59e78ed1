#pragma once
// VORNReplay on the frame with its real dialogs, on the simulated card
// through the real driver, driven the way the operator drives it: the File
// commands answer with the path the test puts in the file-open dialog's
// place (the program's chooser), Read is chosen from the menu. Files go to a
// fresh temporary directory per test; the card's played bytes to its tx
// folder there.
#include "frame/tests/programfixture.h"
#include "record/recordingengine.h"
#include "replay/tests/replaytestsupport.h"
#include "replay/vornreplay.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace replaytest {

class CReplayTest : public frametest::CProgramFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // VORNReplay on a simulated card whose streams play at this rate.
    void StartReplay(uint64_t bytesPerSecond);
    CVORNReplayApp& App() { return *m_replay; }

    // File > Stream A or Stream B with the operator picking path, or
    // cancelling when there is none.
    void Choose(bool streamA, const std::optional<std::string>& path);
    void PressRead();
    // Read during a replay, the card reporting byte3 once the stop sequence
    // waits for the worker's cycle.
    void PressReadWithReport(uint8_t byte3);
    bool Running();

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);

    // What a stream's output played on the line (the card's VORN_SIM_TX
    // file, A.out or B.out).
    std::vector<uint8_t> Played(int stream) const;
    // What the card's output of a stream took from the host, in order.
    std::vector<uint8_t> Sent(int stream) const;
    size_t SentBlocks(int stream) const;
    bool WaitForSentBlocks(int stream, size_t blocks, int timeoutMs = 5000);
    // Waits until the player's worker is blocked at the closed gate: after
    // a stop it has finished its last cycle.
    bool WaitForWorkerAtGate(int timeoutMs = 8000);

    // Records both streams with VORNRecord's engine on a simulated card of
    // its own (8 MB/s per stream) until stream A's file holds dataBytes
    // after its header, stops, and closes that session. The engine still
    // holds the two files without sharing, until it goes.
    std::unique_ptr<record::CRecordingEngine> RecordStreams(uint64_t dataBytes);

    std::string m_directory;
    std::string m_txFolder;
    CVORNReplayApp* m_replay = nullptr;
    std::optional<QString> m_choice;
};

} // namespace replaytest
