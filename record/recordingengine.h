#pragma once
// What VORNRecord's Write command switches: the two stream files of the
// last recording (kept open, without sharing, until the next recording
// starts or the program ends), the recorder of the current or last
// recording, and the start and stop sequences that put the card into and
// out of recording mode. The application object owns one engine; it needs
// no dialog of its own, only the main dialog's shadows (CMainDlgCore) and
// the session that Open made.
//
// Threads: every operation runs on the user-interface thread. The recorder's
// worker writes the closing fields of a recording into both files before it
// ends; every place that closes or re-creates the files, or ends the
// session, first waits for that worker.
#include "record/recordfile.h"
#include "record/streamrecorder.h"

#include <functional>
#include <memory>

class CMainDlgCore;

namespace record {

// The programs' file names, Windows relative paths (see NativePath).
constexpr const char* kStreamAPath = ".\\StreamA.vrn";
constexpr const char* kStreamBPath = ".\\StreamB.vrn";

class CRecordingEngine {
public:
    // Installs the menu state of a sequence: a fresh copy of menu 129 with
    // Status, Control and About enabled, and Write too when writeEnabled.
    using MenuStep = std::function<void(bool writeEnabled)>;
    // Creates the file of a stream at the start of a recording and at each
    // rotation (the worker's thread then); leaves it closed for a stream
    // that is not recorded or could not be created (its bytes are still
    // read from the card, as for a file VORNRecord could not create).
    using FileOpener = std::function<void(CRecordFile& file, bool streamA)>;

    CRecordingEngine() = default;
    // Stops and waits for a worker that still runs; the files close after.
    ~CRecordingEngine();
    CRecordingEngine(const CRecordingEngine&) = delete;
    CRecordingEngine& operator=(const CRecordingEngine&) = delete;

    // The Write command: inverts running (the main dialog's m_bRunning) and
    // runs the start sequence if it became true, the stop sequence if it
    // became false.
    void OnWrite(CMainDlgCore& dlg, bool& running, const MenuStep& menu);
    void StartSequence(CMainDlgCore& dlg, bool& running, const MenuStep& menu);
    void StopSequence(CMainDlgCore& dlg, bool& running, const MenuStep& menu);

    // Close with a recorder (and program end): a recording that still runs
    // ends on the card as the stop sequence ends it (its tail taken); then
    // stop request, the gate and g_hDataReady signalled, g_pRecorder
    // cleared, and the worker waited for (it writes the closing fields).
    // The main dialog's m_bRunning is not touched. Nothing happens without
    // a recorder.
    void StopForClose();

    // The directory the stream files are created in: "" is the working
    // directory (the program's own choice); tests and the benchmark give
    // another one.
    void SetDirectory(const std::string& directory) { m_directory = directory; }
    std::string StreamPath(bool streamA) const;

    // For a recording without the program's dialogs (the settings apply to
    // each recorder a start creates): the files' names and creation instead
    // of StreamA.vrn and StreamB.vrn (empty: those); polled passes every
    // periodMs (0: on the card's reports only); a tap that sees each stored
    // piece.
    void SetFileOpener(FileOpener opener) { m_opener = std::move(opener); }
    void SetPollPeriod(uint32_t periodMs) { m_pollPeriodMs = periodMs; }
    void SetStreamTap(IStreamTap* tap) { m_pTap = tap; }
    // Recordings that rotate their files (RequestRotation). Before the start.
    void SetRotates(bool rotates) { m_bRotates = rotates; }
    // The running recording's files end and the next pair begins, between
    // two passes (see CStreamRecorder).
    void RequestRotation();

    CRecordFile m_fileA;
    CRecordFile m_fileB;
    // Owner of the recorder that g_pRecorder points to (and of the last one
    // after Close has cleared g_pRecorder, until the next start).
    std::unique_ptr<CStreamRecorder> m_pRecorder;

private:
    void OpenStreamFile(CRecordFile& file, bool streamA);
    // Steps 4 to 9 of the stop sequence on the card: the gate, the
    // interrupts, the card's run and the streams' reset, and between them
    // the tail taken by the recorder (when there is one).
    void StopOnCard(CMainDlgCore& dlg, CStreamRecorder* recorder);
    // A rotation on the worker's thread: both files created again (the
    // opener names them) with their start fields.
    void NextFiles();

    std::string m_directory;
    FileOpener m_opener;
    uint32_t m_pollPeriodMs = 0;
    IStreamTap* m_pTap = nullptr;
    bool m_bRotates = false;
};

} // namespace record
