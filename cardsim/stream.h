#pragma once
// One E1 stream of the card: its input (line conditions, content, pacing),
// its receive buffer, and its output buffer played out at the line rate.
//
// While the stream records, input words go into the receive buffer; a full
// buffer drops them (the input index still advances, so the loss shows as a
// gap) and raises the alarm. While it plays, words leave the output buffer
// at the line rate (an unlimited rate plays whatever is there) and go to the
// stream's playout file; an empty buffer sends idle words (all ones), which
// are counted but not written, and raises the alarm. Releasing the stream's
// reset empties both buffers, restarts the input index at 0 and clears the
// alarm and the idle count, so word k of a run is the k-th word after that
// release (a test may have the index start elsewhere: SetFirstInputWord).
#include "cardsim/lineframing.h"
#include "cardsim/outputhistory.h"
#include "cardsim/pacer.h"
#include "cardsim/wordfifo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cardsim {

class CPlayoutFile;

class CStream {
public:
    // historyBytes: how much of what the output takes in is kept in memory.
    CStream(int index, uint64_t bytesPerSecond, size_t historyBytes);

    // --- Line ---
    void SetLossOfSignal(bool on) { m_bLossOfSignal = on; }
    bool LossOfSignal() const { return m_bLossOfSignal; }
    void SetAis(bool on) { m_bAis = on; }
    bool Ais() const { return m_bAis; }
    void SetFraming(LineFraming framing) { m_framing = framing; }
    LineFraming Framing() const { return m_framing; }
    // Input bytes repeated from the start; empty restores the counting words.
    void SetContent(std::vector<uint8_t> bytes);

    // --- Run control ---
    // Whether the stream stores input words and plays its output, from nowNs.
    void SetModes(bool recording, bool playing, uint64_t nowNs);
    // The stream's reset was released: empty buffers, the input index at
    // its first word (SetFirstInputWord, else 0), alarm off.
    void StartRun();
    // The input index each run starts from; also the current one.
    void SetFirstInputWord(uint64_t k);
    // Input and playout up to card time nowNs.
    void Run(uint64_t nowNs);
    // The card time at which Run next has work (kNeverDue: none until the
    // buffers or the modes change): the next word of the input while it
    // records, of the output while it plays; at an unlimited rate, now while
    // the receive buffer has room or the output holds words.
    uint64_t NextDueNs(uint64_t nowNs) const;

    // --- Buffers ---
    CWordFifo& Receive() { return m_receive; }
    const CWordFifo& Receive() const { return m_receive; }
    CWordFifo& Output() { return m_output; }
    const CWordFifo& Output() const { return m_output; }
    // Where played bytes go (nullptr: nowhere); the stream does not own it.
    void SetPlayout(CPlayoutFile* file) { m_playout = file; }
    // Queues words for playing; returns how many fitted.
    uint32_t QueueOutput(const uint32_t* words, uint32_t count);
    uint32_t QueueOutputFrom(CWordFifo& fifo);
    // In-place queueing (a bus-master read straight into the output): the
    // free runs for the next count words, then the commit of those filled.
    int OutputRuns(uint32_t count, uint32_t* runs[2], uint32_t lengths[2]);
    void CommitOutput(uint32_t count);

    bool Alarm() const { return m_bAlarm; }
    uint64_t DroppedWords() const { return m_dropped; }
    // Bytes played out of the output buffer since the card was made.
    uint64_t PlayedBytes() const { return m_playedBytes; }
    // Idle bytes sent by an empty output since the reset was last released.
    uint64_t IdleBytes() const { return m_idleBytes; }
    // Changes whenever the buffers are emptied by a new run.
    uint32_t Generation() const { return m_generation; }
    // The bytes the output buffer has taken in, in order, from the first one
    // since the card was made up to the history's size; later bytes are
    // played (and written to the playout file) but not kept here.
    std::vector<uint8_t> OutputHistory() const { return m_history.Bytes(); }
    // Whether the bytes the output takes in from now on are kept anywhere:
    // by the playout file, or by the history while it has room. Once they
    // are not, the words in the output buffer are only counted as they play
    // (the card's played bytes, its idle bytes and its buffer-ready reports
    // depend on how many there are, not on what they say), so a bus-master
    // read into the output need not copy them.
    bool OutputBytesKept() const { return m_playout != nullptr || !m_history.Full(); }

private:
    void produce(uint64_t words);
    void play(uint64_t words);
    void generate(uint32_t* out, uint32_t count);
    void record(const uint32_t* words, uint32_t count);

    int m_index;
    bool m_bLossOfSignal = false;
    bool m_bAis = false;
    LineFraming m_framing = LineFraming::EtiNi;
    std::vector<uint8_t> m_content;

    bool m_bRecording = false;
    bool m_bPlaying = false;
    CPacer m_inputPacer;
    CPacer m_outputPacer;
    uint64_t m_firstInputWord = 0;
    uint64_t m_inputIndex = 0;   // k of the next input word

    CWordFifo m_receive;
    CWordFifo m_output;
    bool m_bAlarm = false;
    uint64_t m_dropped = 0;
    uint64_t m_playedBytes = 0;
    uint64_t m_idleBytes = 0;
    CPlayoutFile* m_playout = nullptr;
    uint32_t m_generation = 0;
    COutputHistory m_history;
};

} // namespace cardsim
