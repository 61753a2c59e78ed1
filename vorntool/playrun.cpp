/*
 * Plays one or two files through the replay engine on a card session and watches the card while
 * they play. Run first prepares the files, then opens the card, gives the files to the engine and
 * starts it; after that it loops, polling through Watch, until a signal, the time limit or the end
 * of both files. Watch keeps the state in m_streams that ProgressText prints and that decides the
 * exit status. A temporary file is removed as soon as the engine has it open, or by the destructor
 * when the run fails earlier.
 */
#include "vorntool/playrun.h"

#include "cardlib/cardstatus.h"
#include "platform/lasterror.h"
#include "session/sessionprofile.h"
#include "status/statusword.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace vorntool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLoopStep = std::chrono::milliseconds(20);
constexpr int kRemainingA = 2, kRemainingB = 3;   // IncomingMailbox2,1 and 2,2: words in the outputs
constexpr uint32_t kWordsMask = 0x3FFFF;
constexpr uint32_t kIdleMask = 0x0FFFFFFF;
constexpr uint32_t kIdlePageA = 4, kIdlePageB = 5;   // IncomingMailbox2,4 and 2,5

// Decimal megabytes, not powers of 1024: 1500000 bytes give "1.50 MB".
std::string Megabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

} // namespace

CPlayRun::CPlayRun(const CCommandContext& context, const PlayOptions& options)
    : m_context(context),
      m_options(options),
      m_card(context, session::ReplaySessionProfile()),
      m_progress(CProgressLine::ChooseMode(options.quiet, true))
{
    // The session keeps callbacks that hold this object's address, one reason why a CPlayRun
    // cannot be copied.
    m_card.Session().SetEngine([this] { m_engine.StartPlayer(); }, [this] { m_engine.StopForClose(); });
}

CPlayRun::~CPlayRun()
{
    // m_engine is declared after m_card and so is destroyed before it; closing here lets the
    // session's callbacks still find a living engine.
    m_card.Close();
    RemoveTemporary();
}

void CPlayRun::RemoveTemporary()
{
    for (Stream& stream : m_streams) {
        if (stream.play.temporary)
            ::unlink(stream.play.path.c_str());
        // Clearing the flag keeps a second call from removing a name that may by then belong to
        // another file.
        stream.play.temporary = false;
    }
}

// Fills in what a stream will play without needing the card. A stream without a file is no error:
// it stays unchosen, and the later steps pass over it.
bool CPlayRun::Prepare(bool streamA)
{
    const std::string& path = streamA ? m_options.fileA : m_options.fileB;
    Stream& stream = m_streams[streamA ? 0 : 1];
    if (path.empty())
        return true;
    stream.chosen = true;
    stream.play.path = path;
    if (!m_options.payload)
        return true;
    std::string error;
    // Reading a long file can take a while, so the cancel flag goes along to the reader.
    if (!FindPayload(path, &stream.play, &error, m_context.Cancel())) {
        PrintWarning(path, error);
        return false;
    }
    return true;
}

// Gives the prepared file to the engine and sets its window. Needs Prepare first, for the path and
// the range.
bool CPlayRun::Choose(bool streamA)
{
    Stream& stream = m_streams[streamA ? 0 : 1];
    if (!stream.chosen)
        return true;
    m_engine.ChooseFile(streamA, stream.play.path, nullptr);
    replay::CReplayFile& file = streamA ? m_engine.m_hFileA : m_engine.m_hFileB;
    const std::string& named = streamA ? m_options.fileA : m_options.fileB;
    if (!file.IsOpen()) {
        // Read before anything else is called that could change the last error.
        const uint32_t error = plat::GetLastError();
        PrintWarning(named, error == 11 ? "in use by another program" : std::strerror(static_cast<int>(error)));
        return false;
    }
    // The player holds a temporary file of frames: its name can go.
    if (stream.play.temporary) {
        ::unlink(stream.play.path.c_str());
        stream.play.temporary = false;
    }
    if (!m_options.once && !m_options.payload)
        return true;   // the whole file with the program's rule
    // With --once alone the window is the file's size at this moment; if stat fails it is the
    // empty range 0 to 0. The path still has its name here, as only a payload can be temporary.
    if (!m_options.payload) {
        struct stat info {};
        stream.play.start = 0;
        stream.play.end = ::stat(stream.play.path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    }
    // --once wins over the loop of --payload, so both together play the chosen range a single
    // time.
    const auto rule = m_options.once ? replay::CReplayFile::EndRule::Once : replay::CReplayFile::EndRule::Loop;
    if (!file.SetPlayWindow(stream.play.start, stream.play.end, rule)) {
        PrintWarning(named, "holds nothing to play");
        return false;
    }
    if (m_options.payload && !m_options.quiet)
        m_progress.Note("vorntool play: stream " + std::string(streamA ? "A" : "B") + ": " + stream.play.what);
    return true;
}

uint64_t CPlayRun::IdleBytes(bool streamA, bool* answered)
{
    return status::RequestStatusWord(2, streamA ? kIdlePageA : kIdlePageB, answered) & kIdleMask;
}

void CPlayRun::Watch()
{
    // The player may not exist, so each use of it is guarded.
    CStreamPlayer* player = m_engine.m_pPlayer.get();
    for (bool streamA : {true, false}) {
        Stream& stream = m_streams[streamA ? 0 : 1];
        if (!stream.chosen)
            continue;
        bool answered = false;
        // The idle count is read before Done is asked. The other way round, a file ending between
        // the two calls could have its normal idle bytes taken for an underrun.
        const uint64_t idle = IdleBytes(streamA, &answered);
        if (answered)
            stream.idleBytes = idle;
        // Idle bytes count only while the file still has data: a file
        // played once leaves the line idle at its end.
        const bool sent = player && player->Done(streamA);
        // Once set, underrun stays set for the run and leads to exit status 1.
        if (answered && idle > 0 && !sent)
            stream.underrun = true;
        // The card's output has played out: a poll made after the last
        // byte was sent finds its buffer empty.
        if (m_options.once && sent && !stream.done) {
            // If 40 polls are done when the end is first seen, 41 is stored and the buffer is
            // judged from poll 42 on, so a poll already under way does not count. Adding 1 also
            // keeps the value from being 0, which means that the end has not been seen.
            const uint64_t polls = m_card.Status().Polls();
            if (stream.sentAtPoll == 0) {
                stream.sentAtPoll = polls + 1;
            } else if (polls > stream.sentAtPoll) {
                uint32_t words[kCardStatusWords];
                m_card.Status().Words(words);
                // The mask keeps the low 18 bits, the count of words left in the output.
                if ((words[streamA ? kRemainingA : kRemainingB] & kWordsMask) == 0)
                    stream.done = true;
            }
        }
    }
}

std::string CPlayRun::ProgressText() const
{
    const CStreamPlayer* player = m_engine.m_pPlayer.get();
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_started).count();
    char clock[32];
    // 3725 seconds give "01:02:05"; the hours are not wrapped at 24.
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    std::string text = clock;
    for (bool streamA : {true, false}) {
        const Stream& stream = m_streams[streamA ? 0 : 1];
        if (!stream.chosen)
            continue;
        text += std::string("  ") + (streamA ? "A " : "B ") + Megabytes(player ? player->SentBytes(streamA) : 0)
                + " sent";
        if (m_options.once)
            text += stream.done ? " (done)" : "";
        text += ", idle " + std::to_string(stream.idleBytes);
    }
    text += "  passes " + std::to_string(player ? player->Passes() : 0);
    return text;
}

int CPlayRun::Run()
{
    // Both files are examined before the card is opened, so an unreadable payload ends the run
    // without starting a session.
    if (!Prepare(true) || !Prepare(false))
        return kExitTrouble;
    if (!m_card.Open())
        return kExitTrouble;
    if (!Choose(true) || !Choose(false))
        return kExitTrouble;
    m_started = Clock::now();
    m_engine.StartSequence(m_card.Dlg(), m_bRunning, nullptr);
    // Due at once, so the first turn already has a count from the card to show.
    auto nextWatch = m_started;
    for (;;) {
        const auto now = Clock::now();
        if (m_context.Cancelled())
            break;
        // A duration of 0 means no limit.
        if (m_options.duration.count() > 0 && now - m_started >= m_options.duration)
            break;
        // The loop turns about every 20 ms to notice a signal quickly, but asks the card only
        // every 100 ms.
        if (now >= nextWatch) {
            Watch();
            nextWatch = now + std::chrono::milliseconds(100);
        }
        // A stream that was not chosen counts as finished; otherwise --once with a single file
        // would never end.
        if (m_options.once && (!m_streams[0].chosen || m_streams[0].done)
            && (!m_streams[1].chosen || m_streams[1].done))
            break;
        m_card.PrintMessages(&m_progress);
        if (m_progress.Due())
            m_progress.Show(ProgressText());
        std::this_thread::sleep_for(kLoopStep);
    }
    // One more look before stopping, so that the last line and the exit status include idle bytes
    // counted since the previous one.
    Watch();
    m_engine.StopSequence(m_card.Dlg(), m_bRunning, nullptr);
    m_progress.Finish(ProgressText());
    m_card.Close();
    // Prints what the closing itself may have reported, after the progress line has been ended.
    m_card.PrintMessages(&m_progress);
    const bool underrun = m_streams[0].underrun || m_streams[1].underrun;
    return underrun ? kExitNotWhole : kExitOk;
}

} // namespace vorntool
