#pragma once
// Finds and follows ETI(NI) frames in a stream of bytes that arrives in
// chunks of any size, as a recording or a file is read.
//
// Searching, the scanner looks at every byte offset for a frame sync in any
// of the four bit forms (dab/bitform.h); a candidate is taken when the
// header it starts parses and its header CRC holds, which tells the forms
// apart (the inverted form of one sync word is the other word). Once in
// sync it expects a frame every 6144 bytes in that form. A frame whose sync
// word is wrong but whose header CRC holds is still taken (a bit error in
// the sync, not a slip); otherwise sync is lost at that offset and the
// search starts again one byte further on. A frame with another frame start
// in its padding, where nothing but 0x55 belongs, was cut off there (as a
// replayed recording's header after the file's wrap cuts the frame before
// it): it is neither locked on nor taken, so sync is lost at it and found
// again at the start inside it, its bytes counted as dropped.
//
// Frames reach the sink in the normal bit form. Whole frames inside a chunk
// are handed over where they lie (normal form) or through one conversion
// buffer; only a frame or search window that spans two chunks is copied.
#include "dab/bitform.h"
#include "dab/eti.h"
#include "dab/framenotes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dab {

struct EtiScanFrame {
    uint64_t offset = 0;             // of the frame's first byte, in the stream
    BitForm form = BitForm::Normal;  // as it lay in the stream
    const uint8_t* bytes = nullptr;  // 6144 bytes, normal form, valid during the call
    const EtiHeader* header = nullptr;
    bool headerOk = false;           // the header parses and its CRC holds
    bool syncOk = false;             // FSYNC is one of the two sync words
    // A frame whose header holds: what the thread that read it noted of it
    // (dab/framenotes.h), if it did.
    const FrameNote* note = nullptr;
};

class IEtiScanSink {
public:
    virtual ~IEtiScanSink() = default;
    // Sync found at offset: the first time (skipped = the bytes before it),
    // or after a loss (skipped = the bytes dropped since the loss).
    virtual void OnSyncFound(uint64_t offset, BitForm form, uint64_t skipped, bool first) = 0;
    virtual void OnFrame(const EtiScanFrame& frame) = 0;
    // No frame where one was due at offset.
    virtual void OnSyncLost(uint64_t offset) = 0;
};

class CEtiScanner {
public:
    // startOffset: the stream offset of the first byte fed (1024 when the
    // stream is a recording's data, for offsets counted in the file).
    explicit CEtiScanner(IEtiScanSink& sink, uint64_t startOffset = 0);

    // The next bytes of the stream; notes, if any, of the frames that lie
    // whole in them.
    void Feed(const uint8_t* data, size_t length, const CFrameNotes* notes = nullptr);
    // The end of the stream: what is left cannot hold a whole frame.
    void Finish();

    bool InSync() const { return m_bLocked; }
    bool EverInSync() const { return m_bEverLocked; }
    // After Finish: the bytes after the last whole frame (in sync), or the
    // bytes searched without finding a frame since the last loss (or since
    // the start), and where they begin.
    uint64_t TrailingBytes() const { return m_trailingBytes; }
    uint64_t TrailingOffset() const { return m_trailingOffset; }

private:
    // Handles the frames or search positions of p[0..n) (n >= 6144 needed
    // for progress); returns the bytes done with. p starts at m_position.
    size_t Process(const uint8_t* p, size_t n);
    void FeedChunk(const uint8_t* data, size_t length);
    bool TakeFrame(const uint8_t* raw);
    bool Candidate(const uint8_t* raw, BitForm* form);

    IEtiScanSink& m_sink;
    uint64_t m_position;          // stream offset of the next byte not done with
    bool m_bLocked = false;
    bool m_bEverLocked = false;
    BitForm m_form = BitForm::Normal;
    uint64_t m_searchFrom;        // where the current search began
    std::vector<uint8_t> m_carry; // bytes held over from the previous chunk
    std::vector<uint8_t> m_converted;
    const uint8_t* m_frameBase = nullptr;   // the buffer Process works on
    const CFrameNotes* m_notes = nullptr;   // during Feed
    EtiHeader m_header;
    uint64_t m_trailingBytes = 0;
    uint64_t m_trailingOffset = 0;
};

} // namespace dab
