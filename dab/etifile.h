#pragma once
// The ETI(NI) file forms of the DAB tools (multiplexers, modulators,
// players), all little-endian and in the normal bit form:
//   raw       6144-byte frames back to back, frame-aligned from byte 0;
//   streamed  each frame as a 16-bit length and the frame's bytes up to its
//             time stamp, 4 * (FL + 4), without the 0x55 padding;
//   framed    a 32-bit frame count, then the frames as in streamed.
#include "dab/atomicfile.h"
#include "dab/etifileform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dab {

// Which form the first bytes of a file have: the frame sync where the form
// puts the first frame, and where a second frame is present, at its place
// too; or, where the first frame or record is damaged, the frames or a run
// of records after it. False when no form fits.
bool DetectEtiFileForm(const uint8_t* head, size_t length, EtiFileForm* form);

// One frame (6144 bytes, normal form) as the form carries it: raw, the
// whole frame; streamed and framed, its 16-bit length and the bytes up to
// its time stamp. Into record (resized); returns its length.
size_t EncodeEtiRecord(const uint8_t* frame, EtiFileForm form, std::vector<uint8_t>& record);
// The framed form's count field (32-bit little-endian) of frames.
void EncodeEtiFrameCount(uint64_t frames, uint8_t count[4]);

// Writes frames (6144 bytes, normal form) in one of the forms.
class CEtiFileWriter {
public:
    CEtiFileWriter(CAtomicFile& file, EtiFileForm form);
    // The framed form's count goes first and is completed by Finish.
    bool Begin();
    bool WriteFrame(const uint8_t* frame);
    bool Finish();
    uint64_t Frames() const { return m_frames; }

private:
    CAtomicFile& m_file;
    EtiFileForm m_form;
    uint64_t m_frames = 0;
    std::vector<uint8_t> m_record;
};

// Reads the frames of an ETI file in any of the forms from chunks of bytes.
// Frames come out padded to 6144 bytes with 0x55, with the file offset of
// their first byte.
//
// A streamed or framed record is taken when its length can be a frame's
// (20 to 6144 bytes) and its frame starts with a frame sync or has a header
// whose CRC holds (a bit error in the sync word, not a slip). Any other
// record is damage: the records are lost there, and the search for the next
// record starts one byte further on. A record is found again where a length
// that can be a frame's comes before a frame sync and a header whose CRC
// holds; the bytes in between are skipped. A damaged first record is lost
// and found the same way.
class CEtiFileReader {
public:
    class ISink {
    public:
        virtual ~ISink() = default;
        // False stops the reading (the output cannot be written).
        virtual bool OnFrame(const uint8_t* frame, uint64_t offset) = 0;
        // A damaged record at offset: the records are lost.
        virtual void OnRecordsLost(uint64_t offset) = 0;
        // A record again, its frame at offset, skipped bytes after the loss.
        virtual void OnRecordsFound(uint64_t offset, uint64_t skipped) = 0;
    };

    CEtiFileReader(EtiFileForm form, ISink& sink);

    // False once the sink stopped the reading.
    bool Feed(const uint8_t* data, size_t length);
    void Finish();

    uint64_t Frames() const { return m_frames; }
    // The framed form's count as the file states it.
    uint64_t StatedFrames() const { return m_stated; }
    bool HasStatedFrames() const { return m_bHaveCount; }
    // The framed form's count is not the frames found.
    bool CountDiffers() const { return m_bHaveCount && m_stated != m_frames; }
    uint64_t Losses() const { return m_losses; }
    uint64_t SkippedBytes() const { return m_skipped; }
    // After Finish: in records at the end (the trailing bytes are a partial
    // record), or lost (the trailing bytes were searched in vain).
    bool InSync() const { return !m_bLost; }
    uint64_t TrailingBytes() const { return m_trailing; }
    uint64_t TrailingOffset() const { return m_trailingOffset; }
    bool Stopped() const { return m_bStopped; }

private:
    // One step at m_buffer[m_used]: false when more bytes are needed.
    bool Step();
    bool StepRecord(const uint8_t* p, size_t available);
    bool StepSearch(const uint8_t* p, size_t available);
    // Whether a record at p can be taken (its frame copied into m_frame).
    bool TakeRecord(const uint8_t* p, size_t length, bool searching);
    bool Deliver(const uint8_t* frame, size_t recordLength);

    EtiFileForm m_form;
    ISink& m_sink;
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;           // bytes of m_buffer done with
    uint64_t m_offset = 0;       // file offset of m_buffer[m_used]
    bool m_bHaveCount = false;
    uint64_t m_stated = 0;
    uint64_t m_frames = 0;
    bool m_bLost = false;
    bool m_bFinishing = false;   // no more bytes come
    bool m_bStopped = false;
    uint64_t m_lostAt = 0;
    uint64_t m_losses = 0;
    uint64_t m_skipped = 0;
    uint64_t m_trailing = 0;
    uint64_t m_trailingOffset = 0;
    std::vector<uint8_t> m_frame;
};

} // namespace dab
