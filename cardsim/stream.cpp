/*
 * Simulates one stream in both directions, driven by calls to Run with the current card time. Run
 * asks each pacer how many words are due, then produce fills the receive buffer through generate,
 * and play drains the output buffer into the playout file. Words for playing enter either by copy
 * (QueueOutput, QueueOutputFrom) or in place (OutputRuns, then CommitOutput), and both ways pass
 * through record into the history. NextDueNs tells the caller when Run is next worth calling.
 */
#include "cardsim/stream.h"

#include "cardsim/cardregs.h"
#include "cardsim/playoutfile.h"

#include <algorithm>
#include <cstring>

namespace cardsim {

namespace {
// The top four bits mark the stream and the low 28 count: word 5 of stream 0 is 0xA0000005, and
// word 2^28 is 0xA0000000 again.
constexpr uint32_t kCountingBase[2] = {0xA0000000u, 0xB0000000u};
constexpr uint32_t kCountingMask = 0x0FFFFFFFu;
constexpr uint32_t kAisWord = 0xFFFFFFFFu;      // all ones on the line
} // namespace

CStream::CStream(int index, uint64_t bytesPerSecond, size_t historyBytes)
    : m_index(index),
      m_inputPacer(bytesPerSecond),
      m_outputPacer(bytesPerSecond),
      m_receive(card::kReceiveBufferWords),
      m_output(card::kOutputBufferWords),
      m_history(historyBytes) {}

void CStream::SetContent(std::vector<uint8_t> bytes) {
    m_content = std::move(bytes);
}

void CStream::SetFirstInputWord(uint64_t k) {
    m_firstInputWord = k;
    m_inputIndex = k;
}

void CStream::SetModes(bool recording, bool playing, uint64_t nowNs) {
    // Only a change from off to on restarts a pacer, so repeating the same modes does not disturb
    // its timing.
    if (recording && !m_bRecording)
        m_inputPacer.Restart(nowNs);
    if (playing && !m_bPlaying)
        m_outputPacer.Restart(nowNs);
    m_bRecording = recording;
    m_bPlaying = playing;
}

// The dropped-word and played-byte totals are left alone, since they count across runs.
void CStream::StartRun() {
    m_receive.Clear();
    m_output.Clear();
    m_inputIndex = m_firstInputWord;
    m_bAlarm = false;
    m_idleBytes = 0;
    ++m_generation;
}

void CStream::Run(uint64_t nowNs) {
    if (m_bRecording) {
        // An unlimited input is owed exactly the free space, so it fills the buffer without
        // dropping words.
        uint64_t owed = m_inputPacer.Unlimited() ? m_receive.Free() : m_inputPacer.Owed(nowNs);
        m_inputPacer.Credit(owed);
        produce(owed);
    }
    if (m_bPlaying) {
        uint64_t owed = m_outputPacer.Unlimited() ? m_output.Size() : m_outputPacer.Owed(nowNs);
        m_outputPacer.Credit(owed);
        play(owed);
    }
}

uint64_t CStream::NextDueNs(uint64_t nowNs) const {
    uint64_t due = kNeverDue;
    if (m_bRecording) {
        if (!m_inputPacer.Unlimited())
            due = std::min(due, m_inputPacer.NextWordDueNs());
        else if (!m_receive.Full())
            due = nowNs;
    }
    if (m_bPlaying) {
        if (!m_outputPacer.Unlimited())
            due = std::min(due, m_outputPacer.NextWordDueNs());
        else if (!m_output.Empty())
            due = nowNs;
    }
    return due;
}

void CStream::produce(uint64_t words) {
    if (m_bLossOfSignal || words == 0)
        return;   // no line clock: nothing arrives
    uint64_t stored = std::min<uint64_t>(words, m_receive.Free());
    while (stored > 0) {
        uint32_t run = 0;
        uint32_t* tail = m_receive.TailRun(run);
        run = uint32_t(std::min<uint64_t>(run, stored));
        generate(tail, run);
        m_receive.CommitTail(run);
        stored -= run;
        words -= run;
    }
    // With 10 words owed and room for 4, generate has moved the index by 4 and the remaining 6 are
    // skipped here, so the next stored word shows a gap of 6.
    if (words > 0) {
        // The buffer is full: these words are lost.
        m_inputIndex += words;
        m_dropped += words;
        m_bAlarm = true;
    }
}

void CStream::play(uint64_t words) {
    uint64_t left = std::min<uint64_t>(words, m_output.Size());
    uint64_t idle = words - left;
    while (left > 0) {
        uint32_t run = 0;
        const uint32_t* head = m_output.HeadRun(run);
        run = uint32_t(std::min<uint64_t>(run, left));
        // The file must take the words before Pop, because head points into the buffer itself.
        if (m_playout)
            m_playout->Append(head, run);
        m_output.Pop(run);
        m_playedBytes += uint64_t(run) * 4;
        left -= run;
    }
    if (idle > 0) {
        // Nothing to play: the line carries idle (all ones) meanwhile.
        m_idleBytes += idle * 4;
        m_bAlarm = true;
    }
}

void CStream::generate(uint32_t* out, uint32_t count) {
    if (m_bAis) {
        std::fill(out, out + count, kAisWord);
    } else if (m_content.empty()) {
        uint32_t base = kCountingBase[m_index];
        // Cutting the index to 32 bits is harmless, as only its low 28 bits survive the mask.
        uint32_t k = uint32_t(m_inputIndex);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = base + ((k + i) & kCountingMask);
    } else {
        size_t length = m_content.size();
        // Content repeats by bytes, not words: with 6 bytes, word 1 takes bytes 4, 5, 0, 1 and
        // word 2 starts at 2.
        size_t pos = size_t((m_inputIndex * 4) % length);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t bytes[4];
            for (uint8_t& b : bytes) {
                b = m_content[pos];
                if (++pos == length)
                    pos = 0;
            }
            std::memcpy(&out[i], bytes, 4);
        }
    }
    m_inputIndex += count;
}

uint32_t CStream::QueueOutput(const uint32_t* words, uint32_t count) {
    uint32_t n = m_output.Push(words, count);
    record(words, n);
    return n;
}

uint32_t CStream::QueueOutputFrom(CWordFifo& fifo) {
    uint32_t words[64];
    uint32_t total = 0;
    while (!fifo.Empty() && !m_output.Full()) {
        // Limiting n to the output's free space matters because the words leave the source before
        // they are queued.
        uint32_t n = std::min({fifo.Size(), m_output.Free(), uint32_t(64)});
        fifo.Peek(words, n);
        fifo.Pop(n);
        total += QueueOutput(words, n);
    }
    return total;
}

int CStream::OutputRuns(uint32_t count, uint32_t* runs[2], uint32_t lengths[2]) {
    return m_output.TailRuns(count, runs, lengths);
}

void CStream::CommitOutput(uint32_t count) {
    uint32_t* runs[2];
    uint32_t lengths[2];
    // The runs must be looked up and recorded before CommitTail, which moves the tail past them.
    const int n = m_output.TailRuns(count, runs, lengths);
    for (int i = 0; i < n; ++i)
        record(runs[i], lengths[i]);
    m_output.CommitTail(count);
}

void CStream::record(const uint32_t* words, uint32_t count) {
    m_history.Append(reinterpret_cast<const uint8_t*>(words), size_t(count) * 4);
}

} // namespace cardsim
