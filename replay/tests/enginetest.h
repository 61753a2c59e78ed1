#pragma once
// VORNReplay's replay engine without the program's dialogs (so that the
// thread sanitizer can run it): a capturing main dialog takes the shadows
// and the texts, the card is the simulated one behind the real driver with
// the session's interrupt monitor, and the menu steps are recorded. The
// calls stand for the program's commands: Choose for File > Stream A / B
// after the file-open dialog, PressRead for Read.
#include "cardlib/testing/capturedlg.h"
#include "cardlib/testing/simsession.h"
#include "replay/replayengine.h"
#include "replay/tests/replaytestsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace replaytest {

class CReplayEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The card session (Open) with its player, the streams playing at rate.
    void OpenCard(uint64_t bytesPerSecond);
    // The same on a card with these options (rate, txFolder for A.out and B.out).
    void OpenCard(const cardsim::SimCardOptions& options);

    void Choose(bool streamA, const std::string& path);
    void PressRead();
    // Read while a replay runs (the stop sequence), with the card reporting
    // byte3 once the sequence waits for the worker's cycle, so that the
    // cycle ends at once.
    void PressReadWithReport(uint8_t byte3);
    // The card reports the streams of byte3 ready, as its own logic does.
    void Report(uint8_t byte3);

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    std::vector<ControlWrite> ControlWrites() const { return replaytest::ControlWrites(Card()); }
    // What the card's output of a stream took from the host, in order.
    std::vector<uint8_t> Sent(int stream) const { return Card().OutputBytes(stream); }
    size_t SentBlocks(int stream) const { return Sent(stream).size() / 0x10000; }
    bool WaitForSentBlocks(int stream, size_t blocks, int timeoutMs = 5000);
    // Waits until the worker is blocked at the closed gate: after a stop it
    // has finished its last cycle.
    bool WaitForWorkerAtGate(int timeoutMs = 8000);
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

    cardsim::CSimCard& Card() const { return m_session->Card(); }
    std::string ErrorLine() const;

    std::string m_directory;
    cardlib::testing::CCaptureDlg m_dlg;
    bool m_bRunning = false;              // the main dialog's m_bRunning
    std::optional<bool> m_readEnabled;    // Read in the menu last installed
    std::unique_ptr<cardlib::testing::CSimSession> m_session;
    replay::CReplayEngine m_engine;
    // Where the player that OpenCard starts reads and copies its blocks.
    CStreamPlayer::Staging m_staging = CStreamPlayer::Staging::WhereItPays;
};

} // namespace replaytest
