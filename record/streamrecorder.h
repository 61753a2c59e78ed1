#pragma once
// The recording worker of VORNRecord: two stream buffers and a thread that
// waits behind the run gate (g_hRecordEvent) for the card's buffer-ready
// report (g_hDataReady, relayed by the interrupt monitor), asks the card how
// many bytes of each ready stream wait, reads them from the card's FIFO in
// DMA blocks and appends them to the stream's file.
//
// A pass over one stream delivers (bytes waiting / 0x10000 - 1) full
// 0x10000-byte blocks while the stream's transfer bit is set, then, with
// the transfer bit cleared, the card FIFO's remainder (0 to 2044 bytes) and
// the 32 bytes still in the controller's FIFO (the tail). Every byte the
// card took from the stream thus reaches that stream's file once and in
// order.
//
// The tail is read in every pass, also in one during which the stop came:
// left in the controller's FIFO it would otherwise be lost from its own
// stream and read into the other stream's file by that stream's remainder.
//
// A pass leaves up to 0x20000 bytes of a stream on the card, and the card
// reports a stream only once it holds 0x80000: at a stop the card still
// holds up to 0xA0000 bytes of each stream (2.5 s at the line rate), which
// the reset of the stop sequence would throw away. So the stop sequence
// stops the card's input first and then has the worker take what the card
// still counts for each stream (TakeTail), with the same transfer bits,
// DMA blocks, remainder and tail as a pass, before the streams go into
// reset and the worker writes the closing fields. A recorder stopped for
// that (StopHoldingTail) keeps its closing fields back until the tail is in
// or given up (Stop).
//
// Polled passes (SetPollPeriod, for a live output of the stream): the
// worker also asks the card's waiting counts every period instead of
// waiting up to 6 s for a report, and every pass then takes each stream's
// whole count (TransferWaiting), so that a byte waits on the card no
// longer than about one period.
//
// A stop that comes during a pass lets the pass end in reduced form (no
// more full blocks; the remainder and the tail still read). The stop
// sequence waits for that end (WaitForPassEnd) before it turns the DMA
// completion interrupt off: a read still in flight after that would never
// complete and its block would be stored as the buffer's stale bytes.
//
// Start does not return before the worker has made its first act (the
// interrupt control value 0, written to the ICSR), so that act always comes
// before the ICSR write of the start sequence that enables the interrupts.
//
// Rotation (RequestRotation, for a recording split into files of a given
// length): between two passes the worker takes what the card counts for
// each stream (TransferWaiting), finishes both files (every stored byte
// written, the closing fields), has the owner create the next pair and
// write their headers (SetRotation), and goes on: the next pass's first byte
// is the new files' first, so no byte is lost or doubled across the files.
//
// The blocks go to the files through the recording's stream writer (its
// own thread, record/streamwriter.h): StoreBlock copies a block into the
// writer's ring and the next DMA read starts while the block is written.
// The worker drains the writer before it writes the closing fields.
#include "record/recordfile.h"
#include "record/streamtap.h"
#include "record/streamwriter.h"
#include "platform/thread.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CStreamRecorder {
public:
    static constexpr int32_t kBufferSize = 0x80000;
    static constexpr int32_t kBlockSize = 0x10000;
    static constexpr int16_t kTail = 32;
    static constexpr uint32_t kDataReadyTimeoutMs = 6000;
    static constexpr uint8_t kFillA = 0xAA;
    static constexpr uint8_t kFillB = 0xBB;
    // How long the stop sequence waits for a running pass: a pass of a
    // working card takes milliseconds; a card whose DMA hangs must not
    // hold the user-interface thread for the reads' 15 s time-outs.
    static constexpr uint32_t kPassEndWaitMs = 2000;
    // The card FIFO (511 words) between a stream's buffer and the
    // controller's FIFO (the 32-byte tail).
    static constexpr int32_t kCardFifoBytes = 511 * 4;
    // How long the stop sequence waits for the tail: a working card moves
    // the 2 x 0xA0000 bytes in milliseconds.
    static constexpr uint32_t kTailWaitMs = 2000;

    // A new recorder writing into the two stream files; null when its
    // buffers cannot be allocated.
    static std::unique_ptr<CStreamRecorder> Create(record::CRecordFile& fileA,
                                                   record::CRecordFile& fileB);
    // Stops and joins a worker that still runs (waking it through the gate
    // and g_hDataReady while they exist).
    ~CStreamRecorder();
    CStreamRecorder(const CStreamRecorder&) = delete;
    CStreamRecorder& operator=(const CStreamRecorder&) = delete;

    // Fills the buffers (0xAA, 0xBB), sets the block size and tail, clears
    // the stop request and starts the worker one step above normal
    // priority; returns once the worker has written the ICSR (at once if the
    // thread cannot be created). Returns the recorder.
    CStreamRecorder* Start();
    // Stop request; does not wait. A pass that has not begun yet does not
    // begin. A tail held back by StopHoldingTail is given up.
    void Stop();
    // The stop request of the stop sequence: the worker leaves its loop as
    // after Stop, but waits with its closing fields for TakeTail (or Stop).
    void StopHoldingTail();
    // Once the card's input has stopped: the worker reads what the card
    // still counts for stream A, then for B, and goes on to its closing
    // fields. Waits at most timeoutMs; true when the tail is in. After a
    // time-out the worker reads no further block of it.
    bool TakeTail(uint32_t timeoutMs);
    // Polled passes every periodMs (0: passes on the card's reports only,
    // as VORNRecord records). Before Start.
    void SetPollPeriod(uint32_t periodMs) { m_pollPeriodMs = periodMs; }
    // What sees every stored piece besides the files (null: nothing).
    // Before Start.
    void SetStreamTap(record::IStreamTap* tap) { m_pTap = tap; }
    // What creates the next pair of files and writes their headers at a
    // rotation, on the worker's thread. Before Start.
    void SetRotation(std::function<void()> nextFiles) { m_nextFiles = std::move(nextFiles); }
    // The files end and the next pair begins between the next two passes
    // (after the next wake-up). Any thread; does not wait.
    void RequestRotation() { m_bRotate = true; }
    // Rotations done so far.
    uint64_t Rotations() const { return m_nRotations.load(); }
    // Bytes of a stream stored since Start, in all its files.
    uint64_t StoredBytes(bool streamA) const { return m_aqwStored[streamA ? 0 : 1].load(); }
    // A write into a stream file failed at some time during the recording.
    bool WriteFailed() const { return m_bWriteFailed.load(); }
    // Waits until no pass is running, at most timeoutMs; true when none is.
    bool WaitForPassEnd(uint32_t timeoutMs);
    // Waits for the worker to end (at once if it never started).
    void Join();
    bool Running() const { return m_thread.Running(); }
    // The worker has left its loop and written the closing fields.
    bool Finished() const { return m_bFinished.load(); }

    // The worker's body; returns 0.
    uint32_t Run();
    // Drains the waiting bytes of one stream into its file.
    void TransferStream(bool streamA);
    // Takes every byte the card counts for one stream: DMA blocks with the
    // transfer bit set up to the count less what the two FIFOs hold, then
    // the card FIFO's remainder and the tail. While the card's input runs
    // the FIFOs are then full, and a count below what they hold is left
    // for the next pass; once it has stopped the tail is what is left.
    // Returns the bytes it read; -1 when the card did not answer the count
    // (the answer is not of its page), and then it reads nothing.
    int32_t TransferWaiting(bool streamA, bool inputStopped);
    // After a stream's blocks (its transfer bit cleared): the card FIFO's
    // remainder, read and stored; left is what the count leaves after the
    // blocks. Returns the bytes read.
    int32_t TransferRemainder(bool streamA, int32_t left);
    // Appends the first length bytes of the stream's buffer to its file and
    // shows the file's length in the message line.
    void StoreBlock(bool streamA, int32_t length);
    // Bytes waiting: which 0 the card FIFO, 1 stream A, 2 stream B; and
    // whether it is the card's answer to this request: written by the card
    // since the last read of the mailbox, and of the page asked for.
    int32_t QueryBytesRemaining(int which, bool* answered);
    // One DMA block from the card FIFO into the start of the stream's buffer.
    void ReadBlock(int32_t length, bool streamA);

    int32_t m_nBlocks = 0;       // full blocks of the current pass
    int16_t m_nRemainder = 0;    // FIFO remainder of the current pass
    int16_t m_nTail = 0;         // the last read of a pass: 32
    std::atomic<bool> m_bStop{false};
    // Page-aligned, so that the copies into and out of them run at full speed.
    alignas(4096) std::array<uint8_t, kBufferSize> m_bufA;
    alignas(4096) std::array<uint8_t, kBufferSize> m_bufB;
    int32_t m_nBlockSize = 0;

private:
    CStreamRecorder(record::CRecordFile& fileA, record::CRecordFile& fileB);
    void SignalStarted();
    // The worker's end: the tail when the stop sequence asks for it.
    void TakeHeldTail();
    // Both files finished and the next pair begun (between passes).
    void Rotate();
    // Every stored byte in the files, then the closing fields.
    void FinishFiles();
    void NoteWriteFailures();
    // One wake-up's transfers: a report's streams, or a poll's; the bytes
    // read by whole-count transfers.
    int32_t RunPass(bool report);
    // DMA blocks of at most m_nBlockSize up to total bytes, until stopped
    // (the stop request, or a tail given up); the bytes read.
    int32_t ReadBlocks(bool streamA, int32_t total, bool stopEnds);
    uint8_t* Buffer(bool streamA) { return streamA ? m_bufA.data() : m_bufB.data(); }
    record::CRecordFile& File(bool streamA) { return streamA ? m_fileA : m_fileB; }

    record::CRecordFile& m_fileA;
    record::CRecordFile& m_fileB;
    // Null when its rings could not be had: the blocks are then written at once.
    std::unique_ptr<record::CStreamWriter> m_pWriter;
    plat::CThread m_thread;
    std::mutex m_startLock;
    std::condition_variable m_startSignal;
    bool m_bStarted = false;
    std::atomic<bool> m_bFinished{false};
    // m_bStop is set, and a pass begins, under m_passLock, so a stop either
    // sees the pass or keeps it from beginning.
    std::mutex m_passLock;
    std::condition_variable m_passEnded;   // also: the tail's state changed
    bool m_bInPass = false;
    // The tail at the worker's end, under m_passLock.
    enum class Tail { None, Held, Asked, Taken };
    Tail m_tail = Tail::None;
    std::atomic<bool> m_bTailGivenUp{false};
    uint32_t m_pollPeriodMs = 0;
    record::IStreamTap* m_pTap = nullptr;
    std::function<void()> m_nextFiles;
    std::atomic<bool> m_bRotate{false};
    std::atomic<uint64_t> m_nRotations{0};
    std::atomic<uint64_t> m_aqwStored[2] = {};
    std::atomic<bool> m_bWriteFailed{false};
};

// The recorder of the current or last recording; cleared by Close.
extern CStreamRecorder* g_pRecorder;
