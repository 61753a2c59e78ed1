#include "dab/readahead.h"

#include "platform/thread.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace dab {

namespace {

constexpr size_t kPageSize = 4096;

// Repeats one read (of up to count bytes into to, done bytes in) until
// length bytes, the end or an error; EINTR ends it only with the cancel
// flag set.
template <class TRead>
ssize_t ReadRepeated(uint8_t* buffer, size_t length, const std::atomic<bool>* cancel, TRead readSome)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = readSome(buffer + done, length - done, done);
        if (n < 0 && errno == EINTR && !(cancel && cancel->load()))
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

double ClockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

} // namespace

PageBuffer AllocatePages(size_t length)
{
    const size_t rounded = (length + kPageSize - 1) / kPageSize * kPageSize;
    return PageBuffer(static_cast<uint8_t*>(std::aligned_alloc(kPageSize, rounded)));
}

ssize_t ReadFull(int fd, uint8_t* buffer, size_t length, const std::atomic<bool>* cancel)
{
    return ReadRepeated(buffer, length, cancel,
                        [fd](uint8_t* to, size_t count, size_t) { return read(fd, to, count); });
}

ssize_t ReadFullAt(int fd, uint8_t* buffer, size_t length, uint64_t offset)
{
    return ReadRepeated(buffer, length, nullptr, [fd, offset](uint8_t* to, size_t count, size_t done) {
        return pread(fd, to, count, static_cast<off_t>(offset + done));
    });
}

CReadAhead::CReadAhead(int fd, IChunkWork* work) : m_fd(fd), m_work(work)
{
    const off_t start = lseek(fd, 0, SEEK_CUR);
    if (start < 0)
        return;
    m_start = static_cast<uint64_t>(start);
    // Two buffers a place: the caller's are written only for the chunks it
    // reads itself.
    for (Chunk& chunk : m_ring)
        for (PageBuffer& bytes : chunk.bytes) {
            bytes = AllocatePages(kChunkSize);
            if (!bytes)
                return;
        }
    const size_t threads = m_work && plat::AllowedProcessorCount() >= 4 ? kMostThreads : 1;
    try {
        for (; m_nThreads < threads; ++m_nThreads)
            m_threads[m_nThreads] = std::thread([this, spare = m_nThreads > 0] { Run(spare); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: the caller reads on its own.
    }
}

CReadAhead::~CReadAhead()
{
    if (m_nThreads == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_roomFree.notify_all();
    for (size_t i = 0; i < m_nThreads; ++i)
        m_threads[i].join();
}

void CReadAhead::ReadNextChunk(std::unique_lock<std::mutex>& lock, bool bCaller, Busy* busy)
{
    const uint64_t index = m_taken++;
    // Nobody else touches this buffer: its last chunk has been given back
    // (index < m_consumed + kRing), and the chunk is this thread's alone.
    Chunk& chunk = m_ring[index % kRing];
    uint8_t* const bytes = chunk.bytes[bCaller ? 1 : 0].get();
    lock.unlock();
    const double processorStart = busy ? ClockSeconds(CLOCK_THREAD_CPUTIME_ID) : 0;
    const double start = busy ? ClockSeconds(CLOCK_MONOTONIC) : 0;
    const uint64_t offset = m_start + index * kChunkSize;
    const ssize_t n = ReadFullAt(m_fd, bytes, kChunkSize, offset);
    const int error = n < 0 ? errno : 0;
    if (m_work && n > 0)
        m_work->OnChunkRead(index % kRing, bytes, static_cast<size_t>(n), offset);
    if (busy) {
        busy->processorSeconds += ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - processorStart;
        busy->seconds += ClockSeconds(CLOCK_MONOTONIC) - start;
    }
    lock.lock();
    chunk.filledBytes = bytes;
    chunk.index = index;
    chunk.bFilled = true;
    chunk.length = n > 0 ? static_cast<size_t>(n) : 0;
    chunk.error = error;
    m_chunkIn.notify_one();
    if (n < static_cast<ssize_t>(kChunkSize) && index < m_lastChunk) {
        // The end: the reading threads have nothing more to take.
        m_lastChunk = index;
        m_roomFree.notify_all();
    }
}

bool CReadAhead::Next(const uint8_t** data, size_t* length, int* slot)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bHolding) {
        m_ring[m_consumed % kRing].bFilled = false;
        ++m_consumed;
        m_bHolding = false;
        m_roomFree.notify_one();
    }
    for (;;) {
        if (m_consumed > m_lastChunk)
            return false;
        const Chunk& chunk = m_ring[m_consumed % kRing];
        if (chunk.bFilled && chunk.index == m_consumed) {
            if (chunk.error != 0 || chunk.length == 0) {
                m_error = chunk.error;
                return false;
            }
            m_bHolding = true;
            *data = chunk.filledBytes;
            *length = chunk.length;
            if (slot)
                *slot = static_cast<int>(m_consumed % kRing);
            return true;
        }
        // Rather than wait for a reading thread, read ahead here.
        if (CanTake())
            ReadNextChunk(lock, true);
        else
            m_chunkIn.wait(lock);
    }
}

void CReadAhead::Run(bool bSpare)
{
    Busy busy;
    int chunks = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_roomFree.wait(lock, [this] { return m_bStop || m_taken > m_lastChunk || CanTake(); });
        if (m_bStop || m_taken > m_lastChunk)
            return;
        ReadNextChunk(lock, false, bSpare ? &busy : nullptr);
        if (bSpare && ++chunks == kPaceChunks) {
            if (busy.processorSeconds < kLeastShare * busy.seconds)
                return;
            busy = {};
            chunks = 0;
        }
    }
}

} // namespace dab
