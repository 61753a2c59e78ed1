#pragma once
// Reads a file ahead on threads of its own into a ring of 1 MiB buffers,
// while the caller works on the chunk before: the kernel's copy from the
// page cache and the work on the bytes take their time side by side rather
// than one after the other. The hand-over is one lock per megabyte.
//
// Where the caller would wait for the chunk it needs next, it reads the
// next chunk not yet taken itself, at that chunk's offset, into a buffer of
// its own: each chunk is read by one thread. This pays where the threads'
// processors share no cache: every byte a reading thread copies then
// crosses between the caches (the kernel's copy into a buffer the caller
// last read, the caller's reads of what it wrote), which makes the copy and
// the work on the bytes about twice as slow; the caller then reads a
// quarter or so of the chunks itself, from its own cache.
//
// Work on a chunk's bytes that is best done where they were read, while
// the reading processor's cache holds them (IChunkWork), runs on the thread
// that read the chunk, before the caller gets it: a check has the frames of
// each chunk noted there (dab/framenotes.h), which leaves the caller little
// to read of the chunk. With such work and four processors or more, two
// threads read ahead; otherwise one. The second stops once its chunks
// take it noticeably longer on the clock than on its processor: it waits
// for a processor (then the threads would take turns on the processors
// with other work, and two of them do better than three) or for the disk
// (which another reader does not make faster).
//
// The chunks are the file's from the position of the descriptor on, chunk
// k at k MiB from there (pread, the descriptor's position left alone). The
// first chunk that comes back short or with an error is the last one given,
// as with one read after another; chunks read beyond it are dropped.
//
// The buffers start on a page, as the file's pages do: the kernel's copy
// into a buffer 16 bytes into a page (where the allocator puts a large one)
// was measured at a quarter of its speed.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace dab {

struct CFreePages {
    void operator()(uint8_t* pages) const { std::free(pages); }
};
using PageBuffer = std::unique_ptr<uint8_t, CFreePages>;

// length bytes from a page boundary, not cleared; empty when there is no
// memory.
PageBuffer AllocatePages(size_t length);

// Fills buffer from fd up to length bytes or the end: the bytes read, or
// -1 with errno. A signal that set the cancel flag ends it (EINTR).
ssize_t ReadFull(int fd, uint8_t* buffer, size_t length, const std::atomic<bool>* cancel);
// The same from offset, the descriptor's position left as it is.
ssize_t ReadFullAt(int fd, uint8_t* buffer, size_t length, uint64_t offset);

// Work on each chunk that the thread which read it does before handing it
// in. slot is the chunk's place in the ring (0 .. kRing - 1): what the work
// keeps of a chunk in its place stays until the caller has given the chunk
// back, and the caller learns the place with the chunk.
class IChunkWork {
public:
    virtual ~IChunkWork() = default;
    virtual void OnChunkRead(size_t slot, const uint8_t* data, size_t length, uint64_t offset) = 0;
};

class CReadAhead {
public:
    static constexpr size_t kChunkSize = 1 << 20;
    static constexpr size_t kRing = 8;
    // Reading threads, where the chunks have work and four processors are
    // allowed (else one).
    static constexpr size_t kMostThreads = 2;
    // A spare reading thread ends once the processor time of its last
    // kPaceChunks chunks falls below kLeastShare of their time on the clock.
    static constexpr int kPaceChunks = 4;
    static constexpr double kLeastShare = 0.9;

    // Starts reading fd (a regular file) from its current position; false
    // in Started when the position, the buffers or the thread could not be
    // had. work, if any, is done on each chunk read.
    explicit CReadAhead(int fd, IChunkWork* work = nullptr);
    ~CReadAhead();
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    bool Started() const { return m_nThreads > 0; }
    // The next chunk, valid until the next call (which gives it back):
    // false at the end of the file or after a read error (Error, errno).
    // slot, if asked, tells the chunk's place in the ring.
    bool Next(const uint8_t** data, size_t* length, int* slot = nullptr);
    int Error() const { return m_error; }

private:
    static constexpr uint64_t kNoEnd = UINT64_MAX;

    // Each place in the ring has a buffer for the reading threads and one
    // for the caller: each chunk is read into a buffer of the thread that
    // reads it.
    struct Chunk {
        PageBuffer bytes[2];   // the reading threads', the caller's
        const uint8_t* filledBytes = nullptr;
        uint64_t index = 0;    // the chunk it holds, once filled
        bool bFilled = false;
        size_t length = 0;
        int error = 0;
    };

    // The reading threads' loop; a spare one (the second) ends where its
    // chunks take it longer on the clock than on its processor (above).
    void Run(bool bSpare);
    // Under the lock: whether another chunk may be taken, its buffer free.
    bool CanTake() const { return m_taken <= m_lastChunk && m_taken < m_consumed + kRing; }
    // What a spare reading thread's chunks took: the reads' and the work's
    // processor time and their time on the clock.
    struct Busy {
        double processorSeconds = 0;
        double seconds = 0;
    };
    // Takes the next chunk under the lock, reads it without and hands it
    // in under the lock again; busy, if given, adds what it took.
    void ReadNextChunk(std::unique_lock<std::mutex>& lock, bool bCaller, Busy* busy = nullptr);

    int m_fd;
    IChunkWork* m_work;
    uint64_t m_start = 0;      // the file offset of chunk 0
    // Chunks [m_consumed, m_taken) are being read or filled, each in ring
    // place index % kRing; the caller holds chunk m_consumed between two
    // Next calls.
    std::mutex m_mutex;
    std::condition_variable m_chunkIn;    // a chunk was handed in: the caller's wait
    std::condition_variable m_roomFree;   // a chunk may be taken: the reading threads' wait
    Chunk m_ring[kRing];
    uint64_t m_taken = 0;
    uint64_t m_consumed = 0;
    uint64_t m_lastChunk = kNoEnd;   // the first short or failed one
    bool m_bHolding = false;
    bool m_bStop = false;
    int m_error = 0;           // the caller's copy at the end
    std::thread m_threads[kMostThreads];
    size_t m_nThreads = 0;
};

} // namespace dab
