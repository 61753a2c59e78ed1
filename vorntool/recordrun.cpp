/*
 * Records one or both streams of the card into files and watches over the run until a signal, a
 * length or a size ends it. Run checks the file names, starts the live output if one is asked for,
 * opens the card and starts the engine, then goes round a short loop and calls Stop before the
 * last reading and report. The engine calls back into OpenFile for its files, possibly from its
 * worker, so the file names and the troubles pass to the loop under m_lock. Loss flags and file
 * trouble gather during the run and decide the exit status.
 */
#include "vorntool/recordrun.h"

#include "cardlib/cardstatus.h"
#include "dab/atomicfile.h"
#include "session/sessionprofile.h"
#include "status/statusword.h"
#include "vorntool/linestatus.h"
#include "vorntool/livefileoutput.h"
#include "vorntool/livetcpserver.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace vorntool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLoopStep = std::chrono::milliseconds(20);
constexpr auto kStatusFilePeriod = std::chrono::seconds(1);
// Masks for status word 0, a pair for each condition: the lower bit is stream A's, the next one
// B's.
constexpr uint32_t kBufferFullA = 1u << 4, kBufferFullB = 1u << 5;
constexpr uint32_t kAlarmA = 1u << 20, kAlarmB = 1u << 21;

std::string Megabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string Rate(double bytesPerSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1e3);
    return text;
}

// Hours are not wrapped into days: 3725 s gives 01:02:05 and 90000 s gives 25:00:00.
std::string Elapsed(Clock::duration elapsed)
{
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// lstat does not follow a link, so a symbolic link to nowhere counts as existing too. A path that
// cannot be examined at all counts as absent.
bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

CRecordRun::CRecordRun(const CCommandContext& context, const RecordOptions& options)
    : m_context(context),
      m_options(options),
      m_pattern(options.output),
      m_card(context, session::RecordSessionProfile()),
      m_progress(CProgressLine::ChooseMode(options.quiet, true))
{
    // Both callbacks hold this, one of the reasons the class cannot be copied. They have to be in
    // place before Run opens the card and starts the engine.
    m_card.Session().SetEngine({}, [this] { m_engine.StopForClose(); });
    m_engine.SetFileOpener([this](record::CRecordFile& file, bool streamA) { OpenFile(file, streamA); });
}

// Members are destroyed in reverse order, m_engine before m_card. Closing the card here, while the
// engine still lives, keeps the card's stop callback from reaching a destroyed engine.
CRecordRun::~CRecordRun()
{
    if (m_bRunning)
        Stop();
    m_card.Close();
}

bool CRecordRun::CheckOutputs()
{
    // One time serves all the expansions, so a time field cannot make two names differ by a second
    // passing between them. Only the stream itself can tell the names apart.
    const std::time_t now = std::time(nullptr);
    if (m_options.streamA && m_options.streamB && m_pattern.Expand(true, now) == m_pattern.Expand(false, now)) {
        m_context.Usage("--output names both streams' files alike: put {stream} into it");
        return false;
    }
    // Both names are looked at before any file is made: if StreamB.vrn is already there,
    // StreamA.vrn is not created either.
    for (bool streamA : {true, false}) {
        if (!Wanted(streamA))
            continue;
        const std::string name = m_pattern.Expand(streamA, now);
        if (name.empty()) {
            m_context.Usage("--output gives no file name");
            return false;
        }
        if (!m_options.force && Exists(name)) {
            PrintWarning(name, "exists (--force replaces it)");
            return false;
        }
    }
    return true;
}

// Makes the next file of a stream for the engine. It cannot end the run from here, so a failure is
// left as text in m_fileTrouble, which Run reads after the start and Report reads later. A stream
// that is not wanted leaves its file unopened and is no trouble.
void CRecordRun::OpenFile(record::CRecordFile& file, bool streamA)
{
    if (!Wanted(streamA))
        return;
    const std::string name = m_pattern.NextName(streamA, std::time(nullptr), m_options.force);
    uint32_t error = 0;
    bool made = false;
    // CreateNew refuses a name that has come into being since CheckOutputs looked, so without
    // --force the earlier check is not the only guard.
    if (!name.empty())
        made = m_options.force ? file.CreateOrTruncate(name, &error) : file.CreateNew(name, &error);
    std::lock_guard<std::mutex> lock(m_lock);
    if (made)
        m_files.emplace_back(streamA, name);
    else
        m_fileTrouble.push_back(name.empty() ? std::string("--output gives no file name")
                                             : name + ": " + std::strerror(static_cast<int>(error)));
}

int CRecordRun::Run()
{
    if (!CheckOutputs())
        return kExitTrouble;
    // The live output starts before the card is opened, so a target that cannot be used ends the
    // command with the card untouched.
    if (!m_options.etiOut.empty()) {
        std::unique_ptr<ILiveSink> sink;
        CLiveTcpServer* server = nullptr;
        if (m_options.etiOut.rfind("tcp://", 0) == 0) {
            auto tcp = std::make_unique<CLiveTcpServer>(m_options.etiOut.substr(6));
            // The sink's ownership moves into m_pLive below; this plain pointer stays to ask for
            // the address once the server has started. With port 0 in the target, that is where
            // the port to connect to is found.
            server = tcp.get();
            sink = std::move(tcp);
        } else {
            sink = std::make_unique<CLiveFileOutput>(m_options.etiOut, m_options.force);
        }
        m_pLive = std::make_unique<CLiveEtiOutput>(m_options.etiStreamA, m_options.etiForm, std::move(sink));
        std::string error;
        if (!m_pLive->Start(&error)) {
            PrintWarning(m_options.etiOut, error);
            return kExitTrouble;
        }
        if (server)
            m_progress.Note("vorntool record: live ETI of stream " + std::string(m_options.etiStreamA ? "A" : "B")
                            + " on tcp://" + server->Address());
        // The poll period and the tap are set before StartSequence, so the stream is tapped from
        // its first words.
        m_engine.SetPollPeriod(kLivePollMs);
        m_engine.SetStreamTap(m_pLive.get());
    }
    if (!m_card.Open())
        return kExitTrouble;

    m_engine.SetRotates(m_options.rotate.count() > 0);
    // Wall-clock time, for the status file. Lengths are measured from m_started on the steady
    // clock, which a change of the system time does not move.
    m_startTime = std::time(nullptr);
    m_engine.StartSequence(m_card.Dlg(), m_bRunning, nullptr);
    // The duration and the rotations count from the card's start: the
    // sequence's end releases the streams, and its first part (the worker,
    // the files) can take a while on a loaded machine.
    m_started = Clock::now();
    {
        // Trouble with the first files ends the run with kExitTrouble. Trouble at a later rotation
        // lets the recording go on and shows in the exit status at the end.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_fileTrouble.empty()) {
            for (const std::string& text : m_fileTrouble)
                m_progress.Note("vorntool record: " + text);
            m_fileTrouble.clear();
            m_bFileTrouble = true;
        }
    }
    if (m_bFileTrouble) {
        Stop();
        return kExitTrouble;
    }

    auto nextRotation = m_started + m_options.rotate;
    auto nextStatusFile = m_started;
    uint64_t polls = 0;
    for (;;) {
        const auto now = Clock::now();
        const auto elapsed = now - m_started;
        if (m_context.Cancelled())
            break;
        // Tested before the rotation, so that a rotation due at the very end is not asked for:
        // with 2 s and a rotation each second, the one at 2 s is left out.
        if (m_options.duration.count() > 0 && elapsed >= m_options.duration)
            break;
        CStreamRecorder* recorder = m_engine.m_pRecorder.get();
        // The first wanted stream to reach the size ends the run for both.
        if (m_options.size > 0 && recorder
            && ((m_options.streamA && recorder->StoredBytes(true) >= m_options.size)
                || (m_options.streamB && recorder->StoredBytes(false) >= m_options.size)))
            break;
        if (m_options.rotate.count() > 0 && now >= nextRotation) {
            m_engine.RequestRotation();
            // Counted on from the planned time, not from now, so late passes do not add up: 3.6 s
            // with a rotation each second asks for them at 1, 2 and 3 s.
            nextRotation += m_options.rotate;
        }
        // The words are looked at once for each new poll count, not at each pass of the loop.
        if (const uint64_t done = m_card.Status().Polls(); done != polls) {
            polls = done;
            uint32_t words[kCardStatusWords];
            m_card.Status().Words(words);
            SawLostWords(words);
        }
        if (!m_options.statusFile.empty() && now >= nextStatusFile) {
            WriteStatusFile();
            nextStatusFile += kStatusFilePeriod;
        }
        Report(false);
        auto step = std::chrono::duration_cast<Clock::duration>(kLoopStep);
        // The last sleep is cut to what is left: at 1.990 s of 2 s it is 10 ms, not 20. The
        // duration test above has already ended the loop if nothing were left, so the step stays
        // above zero.
        if (m_options.duration.count() > 0)
            step = std::min(step, std::chrono::duration_cast<Clock::duration>(m_options.duration - elapsed));
        std::this_thread::sleep_for(step);
    }
    Stop();
    // The card keeps its Alarm bits until the streams' next run: a loss
    // after the last poll shows here.
    uint32_t fifoWord[kCardStatusWords] = {};
    // SawLostWords looks at word 0 alone, so the others may stay zero. This must come before
    // Report and the last status file, which show the flags.
    fifoWord[0] = status::ReadStatusWord(0);
    SawLostWords(fifoWord);
    Report(true);
    if (!m_options.statusFile.empty())
        WriteStatusFile();
    m_card.Close();
    // Printed after Close so that messages from the closing itself are shown as well.
    m_card.PrintMessages(&m_progress);
    // A loss on a stream that is not recorded does not count against the files.
    const bool lost = (m_options.streamA && m_abLost[0]) || (m_options.streamB && m_abLost[1]);
    return lost || m_bFileTrouble ? kExitNotWhole : kExitOk;
}

// The order matters: the worker is joined before WriteFailed is asked, since it may still be
// writing until then, and the files are closed last, when nothing writes to them any more.
void CRecordRun::Stop()
{
    m_engine.StopSequence(m_card.Dlg(), m_bRunning, nullptr);
    if (m_engine.m_pRecorder) {
        m_engine.m_pRecorder->Join();
        if (m_engine.m_pRecorder->WriteFailed())
            m_bFileTrouble = true;
    }
    // Every stored byte has reached the live output once the worker ended.
    if (m_pLive)
        m_pLive->Stop();
    m_engine.m_fileA.Close();
    m_engine.m_fileB.Close();
}

// Full or Alarm marks the stream, and nothing clears the mark during the run. A word 0 of
// 0x00100010 marks A, 0x00200000 marks B.
bool CRecordRun::SawLostWords(const uint32_t* words)
{
    if (words[0] & (kBufferFullA | kAlarmA))
        m_abLost[0] = true;
    if (words[0] & (kBufferFullB | kAlarmB))
        m_abLost[1] = true;
    return m_abLost[0] || m_abLost[1];
}

std::string CRecordRun::ProgressText() const
{
    const CStreamRecorder* recorder = m_engine.m_pRecorder.get();
    const double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
    uint32_t words[kCardStatusWords];
    for (int i = 0; i < kCardStatusWords; ++i)
        words[i] = LoadCardStatus(i);
    const CardLineStatus line = DecodeLineStatus(words);
    std::string text = Elapsed(Clock::now() - m_started);
    for (bool streamA : {true, false}) {
        if (!Wanted(streamA))
            continue;
        const uint64_t bytes = recorder ? recorder->StoredBytes(streamA) : 0;
        const StreamLineStatus& stream = line.streams[streamA ? 0 : 1];
        // The rate is the mean since the start, not the present one: 1500000 bytes after 3 s show
        // as 1.50 MB 500.0 kB/s. Loss of signal hides AIS, and either hides the framing.
        text += std::string("  ") + (streamA ? "A " : "B ") + Megabytes(bytes) + " "
                + Rate(seconds > 0 ? static_cast<double>(bytes) / seconds : 0) + " "
                + (stream.signalLost ? "LOS" : (stream.ais ? "AIS" : stream.framing));
    }
    const bool lost = (m_options.streamA && m_abLost[0]) || (m_options.streamB && m_abLost[1]);
    text += std::string("  lost words: ") + (lost ? "yes" : "none");
    if (m_pLive) {
        text += "  live " + std::to_string(m_pLive->FramesSent()) + " frames";
        if (const uint64_t dropped = m_pLive->FramesDropped())
            text += " (" + std::to_string(dropped) + " dropped)";
        if (const std::string state = m_pLive->SinkState(); !state.empty())
            text += ", " + state;
    }
    return text;
}

void CRecordRun::Report(bool final)
{
    m_card.PrintMessages(&m_progress);
    if (m_pLive) {
        std::string notes = m_pLive->TakeNotes();
        // One note for each line. Without a closing newline, find gives npos, substr takes the
        // rest and the loop ends.
        for (size_t at = 0; at < notes.size();) {
            const size_t end = notes.find('\n', at);
            m_progress.Note("vorntool record: " + notes.substr(at, end - at));
            at = end == std::string::npos ? notes.size() : end + 1;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const std::string& text : m_fileTrouble)
            m_progress.Note("vorntool record: " + text);
        // The flag is set here and not in OpenFile, which may run on the worker; the text is
        // cleared once shown, the flag stays.
        if (!m_fileTrouble.empty())
            m_bFileTrouble = true;
        m_fileTrouble.clear();
    }
    if (final) {
        std::string text = ProgressText();
        std::lock_guard<std::mutex> lock(m_lock);
        // Counts the files of both streams together.
        text += "; " + std::to_string(m_files.size()) + (m_files.size() == 1 ? " file" : " files");
        if (!m_files.empty())
            text += ", the last " + m_files.back().second;
        m_progress.Finish(text);
    } else if (m_progress.Due()) {
        m_progress.Show(ProgressText());
    }
}

void CRecordRun::WriteStatusFile()
{
    uint32_t words[kCardStatusWords];
    for (int i = 0; i < kCardStatusWords; ++i)
        words[i] = LoadCardStatus(i);
    const CardLineStatus line = DecodeLineStatus(words);
    const CStreamRecorder* recorder = m_engine.m_pRecorder.get();
    const double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
    std::vector<std::pair<bool, std::string>> files;
    {
        // Copied so that the lock is not held while the text is formatted and written, which would
        // hold up the opener at a rotation.
        std::lock_guard<std::mutex> lock(m_lock);
        files = m_files;
    }
    const std::string text = FormatStatusJson(line, std::time(nullptr), false, [&](dab::CJsonWriter& json) {
        json.Key("recording");
        json.BeginObject();
        json.Key("running").Bool(m_bRunning);
        json.Key("started").String(IsoLocalTime(m_startTime));
        json.Key("elapsedSeconds").Number(seconds, 1);
        json.Key("streams");
        json.BeginObject();
        for (bool streamA : {true, false}) {
            if (!Wanted(streamA))
                continue;
            json.Key(streamA ? "A" : "B");
            json.BeginObject();
            json.Key("bytes").Number(recorder ? recorder->StoredBytes(streamA) : uint64_t(0));
            json.Key("lostWords").Bool(m_abLost[streamA ? 0 : 1]);
            std::string current;
            // The files are in the order they were made, so the last match is the stream's newest.
            // With none made the name stays empty.
            for (const auto& [stream, name] : files)
                if (stream == streamA)
                    current = name;
            json.Key("file").String(current);
            json.EndObject();
        }
        json.EndObject();
        json.Key("files").Number(static_cast<uint64_t>(files.size()));
        if (m_pLive) {
            json.Key("live");
            json.BeginObject();
            json.Key("target").String(m_options.etiOut);
            json.Key("frames").Number(m_pLive->FramesSent());
            json.Key("droppedFrames").Number(m_pLive->FramesDropped());
            json.Key("inSync").Bool(m_pLive->InSync());
            json.EndObject();
        }
        json.EndObject();
    });
    dab::CAtomicFile file;
    dab::FileError error;
    if (!file.Create(m_options.statusFile, &error) || !file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size())
        || !file.Commit(&error)) {
        // Told once for a row of failures. A write that succeeds clears the flag, so a later
        // failure is told again; none of them changes the exit status.
        if (!m_bStatusFileTrouble)
            m_progress.Note("vorntool record: " + m_options.statusFile + ": " + error.reason);
        m_bStatusFileTrouble = true;
        return;
    }
    m_bStatusFileTrouble = false;
}

} // namespace vorntool
