#include "record/streamwriter.h"

#include "platform/blockcopy.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace record {

namespace {
constexpr uint64_t kWakeSlots = 2;
}

static_assert(CStreamWriter::kRingSize % CStreamWriter::kSlotSize == 0);
static_assert(CStreamWriter::kSlotSize % CStreamWriter::kPageSize == 0);
static_assert(CStreamWriter::kMaxWrite % CStreamWriter::kSlotSize == 0);

void CStreamWriter::CFree::operator()(uint8_t* bytes) const
{
    std::free(bytes);
}

std::unique_ptr<CStreamWriter> CStreamWriter::Create(CRecordFile& fileA, CRecordFile& fileB)
{
    void* rings = std::aligned_alloc(kPageSize, 2 * size_t(kRingSize));
    if (rings == nullptr)
        return nullptr;
    // Touched once here, so that the recording takes no page fault for them.
    std::memset(rings, 0, 2 * size_t(kRingSize));
    std::unique_ptr<CStreamWriter> writer(new (std::nothrow)
                                              CStreamWriter(fileA, fileB, static_cast<uint8_t*>(rings)));
    if (!writer)
        std::free(rings);
    return writer;
}

CStreamWriter::CStreamWriter(CRecordFile& fileA, CRecordFile& fileB, uint8_t* rings)
    : m_pRings(rings)
{
    m_rings[0].pFile = &fileA;
    m_rings[0].pBytes = rings;
    m_rings[1].pFile = &fileB;
    m_rings[1].pBytes = rings + kRingSize;
}

CStreamWriter::~CStreamWriter()
{
    Drain();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bQuit = true;
    }
    m_writerWake.notify_all();
    m_thread.Join();
}

bool CStreamWriter::Start()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bThread)
        return true;
    m_bQuit = false;
    m_bThread = m_thread.Start([this] { return ThreadBody(); }, plat::ThreadPriority::Normal, "vorn writer");
    return m_bThread;
}

void CStreamWriter::Append(bool streamA, const void* data, uint32_t length)
{
    CRing& ring = m_rings[streamA ? 0 : 1];
    if (length == 0 || !ring.pFile->IsOpen())
        return;
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_bThread) {
        lock.unlock();
        ring.pFile->Write(data, length);
        return;
    }
    if (!ring.bStarted) {
        ring.qwHead = ring.qwTail = ring.pFile->Position();
        ring.bStarted = true;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // The writer only reads [head, tail): the room after the tail is
        // ours to fill without the lock.
        if (ring.qwTail - ring.qwHead == kRingSize) {
            m_bAppenderWaiting = true;
            m_spaceFreed.wait(lock, [&] { return ring.qwTail - ring.qwHead < kRingSize; });
            m_bAppenderWaiting = false;
        }
        const uint64_t tail = ring.qwTail;
        const uint32_t offset = uint32_t(tail % kRingSize);
        const uint32_t room = uint32_t(kRingSize - (tail - ring.qwHead));
        const uint32_t piece = std::min({length, room, kRingSize - offset});
        lock.unlock();
        plat::CopyBlock(ring.pBytes + offset, bytes, piece);
        lock.lock();
        ring.qwTail = tail + piece;
        // Each slot that this piece fills takes its place in the order.
        for (uint64_t end = tail - tail % kSlotSize + kSlotSize; end <= ring.qwTail; end += kSlotSize)
            ring.aqwFilled[(end / kSlotSize - 1) % kSlots] = ++m_qwFillCount;
        m_qwFillSeen.store(m_qwFillCount, std::memory_order_release);
        bytes += piece;
        length -= piece;
        // A sleeping writer is woken for two full slots, not for each one:
        // half the wake-up calls, and one write for both.
        const uint64_t fullEnd = ring.qwTail - ring.qwTail % kSlotSize;
        if (m_bWriterAsleep && fullEnd >= ring.qwHead + kWakeSlots * kSlotSize)
            m_writerWake.notify_one();
    }
}

void CStreamWriter::Drain()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_bThread)
        return;
    ++m_nDraining;
    m_writerWake.notify_one();
    m_spaceFreed.wait(lock, [this] { return IdleLocked(); });
    --m_nDraining;
}

void CStreamWriter::Restart()
{
    Drain();
    std::lock_guard<std::mutex> lock(m_lock);
    for (CRing& ring : m_rings)
        ring.bStarted = false;
}

uint64_t CStreamWriter::StoredLength(bool streamA) const
{
    const CRing& ring = m_rings[streamA ? 0 : 1];
    std::lock_guard<std::mutex> lock(m_lock);
    return ring.bStarted ? ring.qwTail : ring.pFile->Length();
}

uint32_t CStreamWriter::NextWriteLocked(const CRing& ring) const
{
    const uint64_t head = ring.qwHead;
    const uint64_t tail = ring.qwTail;
    if (tail == head)
        return 0;
    // Never past the ring's end in memory, nor more than kMaxWrite.
    const uint64_t wrap = head - head % kRingSize + kRingSize;
    const uint64_t limit = std::min(wrap, head - head % kSlotSize + kMaxWrite);
    const uint64_t end = std::min(tail, limit);
    if (m_nDraining > 0)
        return uint32_t(end - head);
    // Full slots only: the end moves back to the slot boundary below it.
    const uint64_t slotEnd = end - end % kSlotSize;
    return slotEnd > head ? uint32_t(slotEnd - head) : 0;
}

bool CStreamWriter::WorkLocked() const
{
    return NextWriteLocked(m_rings[0]) != 0 || NextWriteLocked(m_rings[1]) != 0;
}

CStreamWriter::CRing* CStreamWriter::NextRingLocked()
{
    const bool a = NextWriteLocked(m_rings[0]) != 0;
    const bool b = NextWriteLocked(m_rings[1]) != 0;
    if (a && b) {
        // A slot still being filled (in a drain) has the number of its
        // previous filling, older than any full slot: it goes first.
        const uint64_t filledA = m_rings[0].aqwFilled[(m_rings[0].qwHead / kSlotSize) % kSlots];
        const uint64_t filledB = m_rings[1].aqwFilled[(m_rings[1].qwHead / kSlotSize) % kSlots];
        return filledA <= filledB ? &m_rings[0] : &m_rings[1];
    }
    return a ? &m_rings[0] : b ? &m_rings[1] : nullptr;
}

bool CStreamWriter::IdleLocked() const
{
    return m_rings[0].qwHead == m_rings[0].qwTail && m_rings[1].qwHead == m_rings[1].qwTail;
}

uint32_t CStreamWriter::ThreadBody()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (!m_bQuit && !WorkLocked()) {
            const uint64_t filled = m_qwFillCount;
            const auto start = std::chrono::steady_clock::now();
            if (const plat::Watch watch = m_watchSite.Next(); watch.kind != plat::WatchKind::None) {
                lock.unlock();
                plat::WatchUntil(watch, [&] { return m_qwFillSeen.load(std::memory_order_acquire) != filled; },
                                 start);
                lock.lock();
            }
            m_bWriterAsleep = true;
            m_writerWake.wait(lock, [this] { return m_bQuit || WorkLocked(); });
            m_bWriterAsleep = false;
            m_watchSite.Waited(std::chrono::steady_clock::now() - start);
        }
        CRing* next = NextRingLocked();
        if (next == nullptr)
            break;   // quit with nothing left to write
        CRing& ring = *next;
        const uint64_t head = ring.qwHead;
        const uint32_t length = NextWriteLocked(ring);
        lock.unlock();
        // A failed write has been reported by the file; its bytes are dropped.
        ring.pFile->Write(ring.pBytes + head % kRingSize, length);
        lock.lock();
        ring.qwHead = head + length;
        if (m_bAppenderWaiting || (m_nDraining > 0 && IdleLocked()))
            m_spaceFreed.notify_all();
    }
    return 0;
}

} // namespace record
