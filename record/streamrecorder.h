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
// The blocks go to the files through the recording's stream writer (its
// own thread, record/streamwriter.h): StoreBlock copies a block into the
// writer's ring and the next DMA read starts while the block is written.
// The worker drains the writer before it writes the closing fields.
#include "record/recordfile.h"
#include "record/streamwriter.h"
#include "platform/thread.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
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
    // begin.
    void Stop();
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
    // Appends the first length bytes of the stream's buffer to its file and
    // shows the file's length in the message line.
    void StoreBlock(bool streamA, int32_t length);
    // Bytes waiting: which 0 the card FIFO, 1 stream A, 2 stream B.
    int32_t GetBytesRemaining(int which);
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
    std::condition_variable m_passEnded;
    bool m_bInPass = false;
};

// The recorder of the current or last recording; cleared by Close.
extern CStreamRecorder* g_pRecorder;
