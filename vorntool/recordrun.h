#pragma once
// One run of vorntool record: VORNRecord's recording engine on a card
// session without dialogs, its files named by the output pattern (never
// replacing a file unless asked), rotated into the next pair every so
// often, ended by its length, its size or a signal, with the tail the card
// still holds taken and the closing fields written; the live ETI output of
// one stream, the status file and the progress line beside it.
#include "dab/etifileform.h"
#include "record/recordingengine.h"
#include "vorntool/cardsession.h"
#include "vorntool/liveetioutput.h"
#include "vorntool/outputpattern.h"
#include "vorntool/progressline.h"
#include "vorntool/toolcommand.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vorntool {

struct RecordOptions {
    bool streamA = true;
    bool streamB = true;
    std::chrono::milliseconds duration{0};   // 0: until a signal (or the size)
    uint64_t size = 0;                       // data bytes of a stream; 0: no limit
    std::string output = "Stream{stream}.vrn";
    std::chrono::milliseconds rotate{0};     // 0: one pair of files
    std::string etiOut;                      // "" no live output; "-", a path, "tcp://..."
    bool etiStreamA = true;
    dab::EtiFileForm etiForm = dab::EtiFileForm::Raw;
    std::string statusFile;
    bool force = false;
    bool quiet = false;
};

class CRecordRun {
public:
    // How often the live output's recorder asks the card's waiting counts.
    static constexpr uint32_t kLivePollMs = 40;

    CRecordRun(const CCommandContext& context, const RecordOptions& options);
    ~CRecordRun();
    CRecordRun(const CRecordRun&) = delete;
    CRecordRun& operator=(const CRecordRun&) = delete;

    // The whole run; the exit status.
    int Run();

private:
    bool CheckOutputs();
    void OpenFile(record::CRecordFile& file, bool streamA);
    void Stop();
    void Report(bool final);
    void WriteStatusFile();
    std::string ProgressText() const;
    bool Wanted(bool streamA) const { return streamA ? m_options.streamA : m_options.streamB; }
    bool SawLostWords(const uint32_t* words);

    const CCommandContext& m_context;
    RecordOptions m_options;
    COutputPattern m_pattern;
    CCardSession m_card;
    record::CRecordingEngine m_engine;
    std::unique_ptr<CLiveEtiOutput> m_pLive;
    CProgressLine m_progress;
    bool m_bRunning = false;            // the main dialog's m_bRunning
    std::chrono::steady_clock::time_point m_started{};
    std::time_t m_startTime = 0;

    mutable std::mutex m_lock;          // the opener runs on the worker at a rotation
    std::vector<std::pair<bool, std::string>> m_files;   // every file made (stream A?), in order
    std::vector<std::string> m_fileTrouble;
    bool m_abLost[2] = {false, false};  // the card lost words of a stream (Full)
    bool m_bFileTrouble = false;        // a file could not be made or written completely
    bool m_bStatusFileTrouble = false;  // the last status file write failed (reported once)
};

} // namespace vorntool
