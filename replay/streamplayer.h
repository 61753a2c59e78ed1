#pragma once
// The replay worker of VORNReplay: two stream buffers and a thread that
// waits behind the run gate (g_hReplayEvent) for the card's buffer-ready
// report (g_hDataReady, relayed by the interrupt monitor) and answers it by
// sending 7 more 0x10000-byte blocks of every stream the report named, each
// read from the stream's file into the start of the stream's buffer and
// written into the card's FIFO by DMA.
//
// One player exists per open card: created by Open once the interrupt
// monitor runs, it serves any number of replays and ends at Close.
//
// Blocks: one file read per block into the stream buffer, one copy from
// there into the DMA common buffer; the buffers are allocated once with the
// player (page-aligned, so the reads land on whole pages) and nothing is
// allocated per block. Where one thread does a run's reads and sends, each
// block is read straight into the common buffer instead, and the stream
// buffer gets its copy once after the run: the same bytes reach the card
// and the stream buffer. A run of blocks (a pre-load, a feeding pass) is
// split between two threads where the process has processors enough: the
// player's stager reads each block and copies it into the common buffer,
// while the thread that runs the blocks sends the block before it to the
// card. A block's bytes thus stay on the stager's processor from the file
// to the common buffer, and the next block's read overlaps the card's take
// of the last one. The stager copies a block in only once the block before
// it has been sent. Each run goes the way that has lately been faster on
// this machine (replay/runpace.h); with fewer than four processors, and
// while no processor is spare (plat::WatchAllowed), one thread does both.
//
// At the end of a file the read position goes back to byte 0 with a
// 500 Hz, 50 ms beep, and that block repeats the buffer's previous bytes; a
// short last read leaves the tail of the block before it in the rest of the
// buffer.
//
// The pre-load of a start sequence (user-interface thread) and a feeding
// pass of the worker never overlap, since they share the DMA common buffer,
// g_hFifoWriteDone and the transfer bits of control word 2: each runs its
// blocks between BeginPass and EndPass, and BeginPass waits while the other
// runs. The stop sequence closes the gate between two passes
// (CloseGateBetweenPasses), and a pass feeds only while the gate is open:
// so the cycle that a stop releases sends no block, and no pass runs once
// the stop turns the card's completion interrupt off.
//
// A stream whose file plays once (CReplayFile::EndRule::Once) sends its
// last block only as far as the data goes (rounded up to a whole word, the
// pad bytes 0), and nothing after it: the line then idles. The stream is
// Done from the block after its last one on.
//
// g_hTransferIdleEvent (manual reset) is reset by the worker at the start of
// every wait-and-serve cycle and set at its end; the stop sequence waits on
// it. It exists from Start until the player is destroyed.
#include "platform/event.h"
#include "platform/thread.h"
#include "replay/replayfile.h"
#include "replay/runpace.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class CStreamPlayer {
public:
    static constexpr int32_t kBufferSize = 0x80000;
    static constexpr int32_t kBlockSize = 0x10000;
    // A start pre-loads this many bytes of each chosen stream (16 blocks).
    static constexpr int32_t kPreloadBytes = 0x100000;
    static constexpr uint32_t kDataReadyTimeoutMs = 6000;
    static constexpr uint8_t kFillA = 0xAA;
    static constexpr uint8_t kFillB = 0xBB;
    static constexpr uint32_t kEndOfFileBeepHz = 500;
    static constexpr uint32_t kEndOfFileBeepMs = 50;

    // Where a run's reads and copies happen. WhereItPays: where the process
    // may use four processors or more the player has a stager, and each run
    // goes the way that has lately been faster (CRunPace); with fewer, on
    // the thread that sends the blocks. Always: on the stager. Never: on the
    // sending thread.
    enum class Staging { WhereItPays, Always, Never };

    // A new player reading the two stream files; null when its buffers
    // cannot be allocated.
    static std::unique_ptr<CStreamPlayer> Create(replay::CReplayFile& fileA,
                                                 replay::CReplayFile& fileB,
                                                 Staging staging = Staging::WhereItPays);
    // Stops and joins a worker that still runs (waking it through the gate
    // and g_hDataReady while they exist), then closes g_hTransferIdleEvent.
    ~CStreamPlayer();
    CStreamPlayer(const CStreamPlayer&) = delete;
    CStreamPlayer& operator=(const CStreamPlayer&) = delete;

    // The stream's file has played to its end once, and its last byte has
    // been sent to the card.
    bool Done(bool streamA) const { return m_abDone[streamA ? 0 : 1].load(); }
    // Bytes sent to the card for a stream so far.
    uint64_t SentBytes(bool streamA) const { return m_aqwSent[streamA ? 0 : 1].load(); }
    // Feeding passes (the worker's answers to the card's reports) so far.
    uint64_t Passes() const { return m_nPasses.load(); }

    // Fills the buffers (0xAA, 0xBB), sets the block size, clears the stop
    // request, creates g_hTransferIdleEvent (not signalled) and starts the
    // worker at normal priority, and the stager where it runs. Returns the
    // player.
    CStreamPlayer* Start();
    // Stop request; does not wait. Blocks not yet sent are not sent.
    void Stop();
    // Waits for the worker to end (at once if it never started).
    void Join();
    bool Running() const { return m_thread.Running(); }
    // The player has its stager: a run may go through it.
    bool Staged() const { return m_stager.Running(); }

    // The worker's body; returns 0.
    uint32_t Run();
    // One feeding pass of a stream: 7 blocks read and sent.
    void FeedStream(bool streamA);
    // Reads the next length bytes of the stream's file into the start of
    // the stream's buffer (the end-of-file rule above); returns the bytes
    // to send of it: length, but for a file played once.
    int32_t FillBlock(bool streamA, int32_t length);
    // The first length bytes of the stream's buffer to the card's FIFO.
    void SendBlock(int32_t length, bool streamA);
    // count blocks of the stream, each FillBlock then SendBlock. stopEnds: a
    // stop request skips the remaining blocks' reads as well (a feeding
    // pass); otherwise only their sends (the pre-load). A run through the
    // stager has the reads and copies made there, one block ahead of the
    // sends.
    void SendBlocks(bool streamA, int32_t count, bool stopEnds);

    // A run of blocks (pre-load, feeding pass): BeginPass waits until no
    // other runs and returns whether the gate (g_hReplayEvent) is open;
    // EndPass lets the next one in.
    bool BeginPass();
    void EndPass();
    // Waits at most timeoutMs for a running pass to end, then closes the
    // gate; no pass begins meanwhile.
    void CloseGateBetweenPasses(uint32_t timeoutMs);

    int32_t m_nBlocks = 0;      // 0x80000 / block size: a pass sends one block less
    std::atomic<bool> m_bStop{false};
    alignas(4096) std::array<uint8_t, kBufferSize> m_bufA;
    alignas(4096) std::array<uint8_t, kBufferSize> m_bufB;
    int32_t m_nBlockSize = 0;

private:
    CStreamPlayer(replay::CReplayFile& fileA, replay::CReplayFile& fileB, Staging staging);
    uint8_t* Buffer(bool streamA) { return streamA ? m_bufA.data() : m_bufB.data(); }
    replay::CReplayFile& File(bool streamA) { return streamA ? m_fileA : m_fileB; }

    // The stager's run: what SendBlocks hands it before it sets m_hRunGiven.
    struct StageRun {
        bool streamA = true;
        int32_t count = 0;
        bool stopEnds = false;
    };
    // What the stager did with a block: written before m_hBlockStaged is set.
    struct StagedBlock {
        bool bRead = false;     // read from the file (result, bytesRead)
        bool bCopied = false;   // and copied into the common buffer
        replay::CReplayFile::ReadResult result = replay::CReplayFile::ReadResult::NoFile;
        uint32_t bytesRead = 0;
    };
    // FillBlock with what the read did.
    replay::CReplayFile::ReadResult ReadIntoBuffer(bool streamA, int32_t length, uint32_t& bytesRead);
    // The same into buffer; before, if given, the stream's bytes that the
    // rest of the block keeps where the read comes back short.
    replay::CReplayFile::ReadResult ReadInto(bool streamA, uint8_t* buffer, int32_t length, uint32_t& bytesRead,
                                             const uint8_t* before);
    // The bytes of a block read to send (the sending thread, in order):
    // length by the program's rule; of a file played once the bytes read
    // in whole words, and 0 (the stream done) once it has no more.
    int32_t SendLength(bool streamA, replay::CReplayFile::ReadResult result, uint32_t bytesRead, int32_t length);
    // SendBlocks through the stager, and on this thread alone.
    void SendStagedBlocks(bool streamA, int32_t count, bool stopEnds);
    void SendBlocksHere(bool streamA, int32_t count, bool stopEnds);
    void StartStager();
    void EndStager();
    uint32_t StagerBody();

    replay::CReplayFile& m_fileA;
    replay::CReplayFile& m_fileB;
    plat::CThread m_thread;

    const Staging m_staging;
    plat::CThread m_stager;
    plat::EventHandle m_hRunGiven = 0;     // auto reset: a run handed to the stager
    plat::EventHandle m_hBlockStaged = 0;  // auto reset: the next block is in the common buffer, or skipped
    plat::EventHandle m_hCommonFree = 0;   // auto reset: the block before it has been sent
    StageRun m_run;
    StagedBlock m_staged;
    replay::CRunPace m_pace;   // runs are ordered by the pass lock
    std::atomic<bool> m_bStagerQuit{false};
    std::mutex m_passLock;
    std::condition_variable m_passEnded;
    bool m_bInPass = false;
    bool m_bGateClosing = false;   // CloseGateBetweenPasses runs
    std::atomic<bool> m_abDone[2] = {};
    std::atomic<uint64_t> m_aqwSent[2] = {};
    std::atomic<uint64_t> m_nPasses{0};
};

// The player of the open card; null while the card is closed.
extern CStreamPlayer* g_pPlayer;
// Manual reset: the worker is between two wait-and-serve cycles.
extern plat::EventHandle g_hTransferIdleEvent;
