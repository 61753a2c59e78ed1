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
#include <string>
#include <vector>

namespace dab {

// Which form the first bytes of a file have: the frame sync where the form
// puts the first frame, and where a second frame is present, at its place
// too. False when no form fits.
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
// their first byte. A streamed or framed record whose length cannot be a
// frame's (below 12 or above 6144 bytes) ends the reading with an error.
class CEtiFileReader {
public:
    class ISink {
    public:
        virtual ~ISink() = default;
        virtual bool OnFrame(const uint8_t* frame, uint64_t offset) = 0;
    };

    CEtiFileReader(EtiFileForm form, ISink& sink);

    // False once an error stopped the reading (Error tells what).
    bool Feed(const uint8_t* data, size_t length);
    void Finish();

    uint64_t Frames() const { return m_frames; }
    // The framed form's count as the file states it.
    uint64_t StatedFrames() const { return m_stated; }
    bool HasStatedFrames() const { return m_bHaveCount; }
    // Bytes after the last whole frame (a partial frame or record).
    uint64_t TrailingBytes() const { return m_trailing; }
    const std::string& Error() const { return m_error; }
    // Where the reading stopped: the record with the error, or the end.
    uint64_t Offset() const { return m_offset; }

private:
    bool Step();

    EtiFileForm m_form;
    ISink& m_sink;
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;           // bytes of m_buffer done with
    uint64_t m_offset = 0;       // file offset of m_buffer[m_used]
    bool m_bHaveCount = false;
    uint64_t m_stated = 0;
    uint64_t m_frames = 0;
    uint64_t m_trailing = 0;
    std::string m_error;
    std::vector<uint8_t> m_frame;
};

} // namespace dab
