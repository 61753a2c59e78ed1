#pragma once
// Reads a file ahead on a thread of its own into a ring of 1 MiB buffers,
// while the caller works on the chunk before: the kernel's copy from the
// page cache and the work on the bytes take their time side by side rather
// than one after the other (a check of a recording runs at up to the speed
// of the plain read). The hand-over is one lock per megabyte.
//
// Where the caller would wait for the chunk it needs next, it reads the
// next chunk not yet taken itself, at that chunk's offset, into a buffer of
// its own: each chunk is read by one of the two threads. This pays where
// the two threads' processors share no cache: every byte the reading thread
// copies then crosses between the caches (the kernel's copy into a buffer
// the caller last read, the caller's reads of what it wrote), which makes
// the copy and the work on the bytes about twice as slow; the caller then
// reads a quarter or so of the chunks itself, from its own cache (a check
// of a recording measured 10-20% faster so, and no slower where the two
// processors share a cache).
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

class CReadAhead {
public:
    static constexpr size_t kChunkSize = 1 << 20;
    static constexpr size_t kRing = 8;

    // Starts reading fd (a regular file) from its current position; false
    // in Started when the position, the buffers or the thread could not be
    // had.
    explicit CReadAhead(int fd);
    ~CReadAhead();
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    bool Started() const { return m_thread.joinable(); }
    // The next chunk, valid until the next call (which gives it back):
    // false at the end of the file or after a read error (Error, errno).
    bool Next(const uint8_t** data, size_t* length);
    int Error() const { return m_error; }

private:
    static constexpr uint64_t kNoEnd = UINT64_MAX;

    // Each place in the ring has a buffer for either thread: a thread
    // reads into a buffer only it writes, whose lines its own processor's
    // cache holds already.
    struct Chunk {
        PageBuffer bytes[2];   // the reading thread's, the caller's
        const uint8_t* filledBytes = nullptr;
        uint64_t index = 0;    // the chunk it holds, once filled
        bool bFilled = false;
        size_t length = 0;
        int error = 0;
    };

    void Run();
    // Under the lock: whether another chunk may be taken, its buffer free.
    bool CanTake() const { return m_taken <= m_lastChunk && m_taken < m_consumed + kRing; }
    // Takes the next chunk under the lock, reads it without and hands it
    // in under the lock again.
    void ReadNextChunk(std::unique_lock<std::mutex>& lock, bool bCaller);

    int m_fd;
    uint64_t m_start = 0;      // the file offset of chunk 0
    // Chunks [m_consumed, m_taken) are being read or filled, each in ring
    // place index % kRing; the caller holds chunk m_consumed between two
    // Next calls.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Chunk m_ring[kRing];
    uint64_t m_taken = 0;
    uint64_t m_consumed = 0;
    uint64_t m_lastChunk = kNoEnd;   // the first short or failed one
    bool m_bHolding = false;
    bool m_bStop = false;
    int m_error = 0;           // the caller's copy at the end
    std::thread m_thread;
};

} // namespace dab
