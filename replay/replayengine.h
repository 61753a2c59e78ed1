#pragma once
// What VORNReplay's File commands and its Read command work on: the two
// stream files (kept open without sharing until the stream's file is chosen
// again or the program ends), the stream choices since the last stop, the
// player of the open card, and the start and stop sequences that put the
// card into and out of replay mode. The application object owns one engine;
// it needs no dialog of its own, only the main dialog's shadows
// (CMainDlgCore) and the session that Open made.
//
// Every operation runs on the user-interface thread; the player's worker
// reads the files under their own locks.
#include "replay/replayfile.h"
#include "replay/streamplayer.h"

#include <functional>
#include <memory>
#include <string>

class CMainDlgCore;

namespace replay {

class CReplayEngine {
public:
    // Installs the menu state of a step: a fresh copy of menu 129 with
    // Status, Control and About enabled, and Read too when readEnabled.
    using MenuStep = std::function<void(bool readEnabled)>;

    CReplayEngine() = default;
    // Stops and waits for a worker that still runs; the files close after.
    ~CReplayEngine();
    CReplayEngine(const CReplayEngine&) = delete;
    CReplayEngine& operator=(const CReplayEngine&) = delete;

    // A file chosen for a stream (after the file-open dialog): the stream
    // is marked chosen, Read is enabled, the stream's old file is closed and
    // the new one opened without sharing (a failed open is not reported).
    void ChooseFile(bool streamA, const std::string& path, const MenuStep& menu);

    // The Read command: inverts running (the main dialog's m_bRunning) and
    // runs the start sequence if it became true, the stop sequence if it
    // became false.
    void OnRead(CMainDlgCore& dlg, bool& running, const MenuStep& menu);
    void StartSequence(CMainDlgCore& dlg, bool& running, const MenuStep& menu);
    void StopSequence(CMainDlgCore& dlg, bool& running, const MenuStep& menu);

    // Open, once the interrupt monitor runs: a player with its worker
    // waiting at the closed gate, unless one exists.
    void StartPlayer(CStreamPlayer::Staging staging = CStreamPlayer::Staging::WhereItPays);
    // Close (and program end): stop request, the gate and g_hDataReady
    // signalled, g_pPlayer cleared, the worker waited for and the player
    // released. The main dialog's m_bRunning is not touched.
    void StopForClose();

    CReplayFile m_hFileA;
    CReplayFile m_hFileB;
    bool m_bStreamA = false;   // a stream A file was chosen since the last stop
    bool m_bStreamB = false;
    // Owner of the player that g_pPlayer points to.
    std::unique_ptr<CStreamPlayer> m_pPlayer;
};

} // namespace replay
