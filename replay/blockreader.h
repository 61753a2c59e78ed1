#pragma once
// The player's file reads, one block ahead: while a block's DMA transfer
// runs, a thread of its own reads the next block of the same stream from
// its file into the stream buffer, which the block before has just left for
// the DMA common buffer. The reads are the same reads, of the same lengths,
// into the same buffer, in the same order; only the thread and the moment
// differ, so the page cache's copy no longer waits behind the transfer.
//
// One read is under way at a time: Begin starts it, Finish waits for it
// and gives its result. Between reads the thread watches for the next one
// a moment before it sleeps (plat::WatchUntil), so that Begin seldom has to
// wake it. Without its thread (the system would not create one) Begin reads
// at once.
#include "platform/thread.h"
#include "replay/replayfile.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace replay {

class CBlockReader {
public:
    CBlockReader() = default;
    ~CBlockReader();   // waits for a read under way and ends the thread
    CBlockReader(const CBlockReader&) = delete;
    CBlockReader& operator=(const CBlockReader&) = delete;

    // Starts the thread (normal priority); false when it cannot be made.
    bool Start();
    // Reads length bytes of file into buffer (CReplayFile::ReadBlock). The
    // buffer is the reader's until Finish returns.
    void Begin(CReplayFile& file, uint8_t* buffer, uint32_t length);
    // Waits for the read that Begin started; its result and bytes read.
    CReplayFile::ReadResult Finish(uint32_t* bytesRead);

private:
    uint32_t ThreadBody();

    std::mutex m_lock;
    std::condition_variable m_wake;
    CReplayFile* m_pFile = nullptr;
    uint8_t* m_pBuffer = nullptr;
    uint32_t m_dwLength = 0;
    bool m_bPending = false;                 // a read is asked for and not yet made
    std::atomic<bool> m_bPendingSeen{false}; // m_bPending, for the thread's watch
    bool m_bAsleep = false;                  // the thread waits on m_wake
    std::atomic<bool> m_bDone{true};         // the last read is made
    CReplayFile::ReadResult m_result = CReplayFile::ReadResult::NoFile;
    uint32_t m_dwBytesRead = 0;
    bool m_bQuit = false;
    bool m_bThread = false;
    plat::CThread m_thread;
};

} // namespace replay
