#pragma once
// One run of vorntool play: VORNReplay's replay engine on a card session
// without dialogs: the chosen files, the pre-load, the feeding passes and
// the program's end-of-file rule with its wrap, until a signal or the
// length asked for; or each file's part once (--once), or looped on whole
// frames (--payload). The progress line shows what has been sent, the
// passes and the idle bytes the card had to send for want of data.
#include "replay/replayengine.h"
#include "vorntool/cardsession.h"
#include "vorntool/playpayload.h"
#include "vorntool/progressline.h"
#include "vorntool/toolcommand.h"

#include <chrono>
#include <string>

namespace vorntool {

struct PlayOptions {
    std::string fileA;          // "" for a stream that does not play
    std::string fileB;
    bool once = false;
    bool payload = false;
    std::chrono::milliseconds duration{0};
    bool quiet = false;
};

class CPlayRun {
public:
    CPlayRun(const CCommandContext& context, const PlayOptions& options);
    ~CPlayRun();
    CPlayRun(const CPlayRun&) = delete;
    CPlayRun& operator=(const CPlayRun&) = delete;

    int Run();

private:
    struct Stream {
        bool chosen = false;
        PlayPayload play;
        bool done = false;           // once: played to its end, the card's buffer empty
        uint64_t sentAtPoll = 0;     // once: the status polls done when its last byte had been sent
        bool underrun = false;       // idle bytes while the file still had data
        uint64_t idleBytes = 0;      // the last count the card gave
    };

    bool Prepare(bool streamA);
    bool Choose(bool streamA);
    void Watch();
    uint64_t IdleBytes(bool streamA, bool* answered);
    std::string ProgressText() const;
    void RemoveTemporary();

    const CCommandContext& m_context;
    PlayOptions m_options;
    CCardSession m_card;
    replay::CReplayEngine m_engine;
    CProgressLine m_progress;
    bool m_bRunning = false;
    Stream m_streams[2];
    std::chrono::steady_clock::time_point m_started{};
};

} // namespace vorntool
