#pragma once
// The file writes of one recording, on a thread of their own, so that the
// recorder's next DMA block does not wait for the page cache. StoreBlock
// hands a block to Append, which copies it into the stream file's ring and
// returns; the writer thread writes the ring out behind it.
//
// Layout: each file's ring is page-aligned memory of kRingSize bytes in
// which the byte of file offset o lies at o mod kRingSize. The ring is
// written out in slots of kSlotSize bytes that start at multiples of
// kSlotSize in the file (the first one after the 1024-byte header ends the
// header's slot): so every write but the first starts on a page boundary of
// the file, at the same place in a page of memory, and the page cache copies
// whole aligned pages instead of mending partial ones. A slot is written
// once it is full, or once a drain asks for everything stored; several full
// slots in a row go out in one write of at most kMaxWrite bytes.
//
// Order and failures: each file's bytes are written in the order they were
// stored, and the two files' slots in the order they were filled, so that
// the files see their writes (and their failures) in the order of the
// blocks, as when the recorder wrote them itself. A write that fails is reported by the file (CRecordFile::Write,
// once per run of failures) and its bytes are dropped; later slots are still
// tried, so the file keeps everything that went in before and takes more if
// the disk frees up.
//
// Between writes the writer thread may watch for the next full slot a
// moment before it sleeps, where that pays (plat::CSpinSite): at full speed
// the next slot is a DMA block away, and a sleeping writer costs the
// recorder a wake-up call. A sleeping writer is woken once two slots are
// full (or by a drain).
//
// Drain returns once every stored byte has been written or dropped; the
// recorder drains before it writes the closing fields, which move the file
// position. Without its thread (the system would not create one) Append
// writes at once, as the recorder did before.
#include "platform/spinwait.h"
#include "platform/thread.h"
#include "record/recordfile.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace record {

class CStreamWriter {
public:
    static constexpr uint32_t kSlotSize = 0x10000;
    static constexpr uint32_t kRingSize = 16 * kSlotSize;   // per file: 1 MiB
    static constexpr uint32_t kMaxWrite = 4 * kSlotSize;
    static constexpr uint32_t kPageSize = 0x1000;

    // A writer for the two stream files; null when its rings cannot be had.
    static std::unique_ptr<CStreamWriter> Create(CRecordFile& fileA, CRecordFile& fileB);
    // Drains and ends the thread.
    ~CStreamWriter();
    CStreamWriter(const CStreamWriter&) = delete;
    CStreamWriter& operator=(const CStreamWriter&) = delete;

    // Starts the writer thread (normal priority); false when the system
    // cannot create it, and Append then writes at once.
    bool Start();
    // Stores length bytes at the end of the stream's file: the first Append
    // of a file starts its ring at the file's position (after the header).
    // Waits only while the file's ring is full. A file that is not open
    // takes nothing.
    void Append(bool streamA, const void* data, uint32_t length);
    // Waits until every stored byte has been written (or dropped by a
    // failed write).
    void Drain();
    // After a Drain, once the files have been created again (the next pair
    // of a rotated recording): the next Append of each file starts its ring
    // at the file's position, as the first one did.
    void Restart();
    // The length the file has once its stored bytes are written: the file's
    // length before the first Append plus every byte stored since.
    uint64_t StoredLength(bool streamA) const;

private:
    static constexpr uint32_t kSlots = kRingSize / kSlotSize;

    struct CRing {
        CRecordFile* pFile = nullptr;
        uint8_t* pBytes = nullptr;   // kRingSize bytes, page-aligned
        bool bStarted = false;       // head and tail are file offsets from here on
        uint64_t qwHead = 0;         // first byte not yet written
        uint64_t qwTail = 0;         // end of the stored bytes
        uint64_t aqwFilled[kSlots] = {};   // when each slot was filled, in Append order
    };
    struct CFree {
        void operator()(uint8_t* bytes) const;
    };

    CStreamWriter(CRecordFile& fileA, CRecordFile& fileB, uint8_t* rings);
    uint32_t ThreadBody();
    // The next write of a ring, [head, end): whole slots, or what is left
    // when draining; 0 bytes when it has nothing to write yet.
    uint32_t NextWriteLocked(const CRing& ring) const;
    bool WorkLocked() const;
    // The ring to write next: of those with a write to make, the one whose
    // first slot was filled first. Null when neither has one.
    CRing* NextRingLocked();
    bool IdleLocked() const;

    std::unique_ptr<uint8_t, CFree> m_pRings;
    CRing m_rings[2];                 // 0: stream A, 1: stream B
    mutable std::mutex m_lock;
    std::condition_variable m_writerWake;   // bytes to write, a drain, the end
    std::condition_variable m_spaceFreed;   // a write ended: room in a ring, or drained
    bool m_bWriterAsleep = false;
    bool m_bAppenderWaiting = false;
    int m_nDraining = 0;              // Drain calls waiting
    bool m_bQuit = false;
    bool m_bThread = false;           // the thread runs and does the writing
    uint64_t m_qwFillCount = 0;       // slots filled so far, both files
    std::atomic<uint64_t> m_qwFillSeen{0};   // m_qwFillCount, for the writer's watch
    plat::CSpinSite m_watchSite;             // the writer thread's waits for a full slot
    plat::CThread m_thread;
};

} // namespace record
