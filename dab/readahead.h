#pragma once
// Reads a file ahead on a thread of its own into a ring of 1 MiB buffers,
// while the caller works on the chunk before: the kernel's copy from the
// page cache and the work on the bytes take their time side by side rather
// than one after the other (a check of a recording runs at up to the speed
// of the plain read). The hand-over is one lock per megabyte.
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

class CReadAhead {
public:
    static constexpr size_t kChunkSize = 1 << 20;
    static constexpr size_t kRing = 8;

    // Starts reading fd from its current position; false in Started when
    // the buffers or the thread could not be had.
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
    struct Chunk {
        PageBuffer bytes;
        size_t length = 0;
    };

    void Run();

    int m_fd;
    // Chunks [m_consumed, m_produced) are filled; the caller holds chunk
    // m_consumed between two Next calls.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Chunk m_ring[kRing];
    uint64_t m_produced = 0;
    uint64_t m_consumed = 0;
    bool m_bHolding = false;
    bool m_bDone = false;      // the reading thread has read its last
    bool m_bStop = false;
    int m_readError = 0;       // the thread's, under the lock
    int m_error = 0;           // the caller's copy at the end
    std::thread m_thread;
};

} // namespace dab
