#pragma once
// A session open on the simulated card with the program's session events,
// the controller reset and, on request, the interrupt monitor running.
#include "cardlib/tests/cardfixture.h"

#include "cardlib/intmonitor.h"

#include <memory>

namespace cardlibtest {

class CSessionTest : public CCardTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Closes the session and opens it again on a new card whose stream
    // inputs run at an unlimited rate (with back-pressure).
    void ReopenOnFastCard();
    // Starts the interrupt monitor (g_pIntMonitor).
    void StartMonitor();
    // Stop request, wake-up, join.
    void StopMonitor();

    // Puts the card into recording (stream A and B in record direction,
    // active, out of reset, control word 1 running) or replay (the same
    // with both record bits clear), and arms the matching completion
    // interrupt. Shadows follow through the capturing dialog.
    void StartRecording();
    void StartReplay();

    std::unique_ptr<CInterruptMonitor> m_monitor;
};

} // namespace cardlibtest
