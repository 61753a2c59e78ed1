#pragma once
// The ETI(NI) frame (the DAB ensemble transport on a 2.048 Mbit/s line):
// 6144 bytes every 24 ms, fields big-endian, in the normal bit form.
//
//   0        ERR    0xFF: no error on the link
//   1..3     FSYNC  0x073AB6 and 0xF8C549 in turn
//   4..7     FC     FCT (8 bits, 0..249), FICF (1), NST (7), FP (3), MID (2), FL (11)
//   8..      STC    NST stream characterisations of 4 bytes: SCID (6), SAD (10),
//                   TPL (6), STL (10: the stream's length in 64-bit words)
//   ..       EOH    MNSC (16), CRC (16) over FC, STC and MNSC
//   ..       MST    the FIC (FICF = 1: 96 bytes in modes I, II and IV, 128 in
//                   mode III; 32-byte FIBs, each ending in its own CRC), then
//                   the NST sub-channel streams in the order of the STC
//   ..       EOF    CRC (16) over the MST, then 0xFFFF
//   ..       TIST   time stamp; 0xFFFFFFFF when there is none
//   ..6143          0x55 padding
// FL counts the 32-bit words of STC, EOH and MST, so a frame carries
// 4 * (FL + 4) bytes before its padding.
#include <cstddef>
#include <cstdint>

namespace dab {

constexpr size_t kEtiFrameSize = 6144;
constexpr uint32_t kFsyncA = 0x073AB6;   // the frame sync of frames 0, 2, 4, ...
constexpr uint32_t kFsyncB = 0xF8C549;   // and of frames 1, 3, 5, ...
constexpr uint8_t kErrNone = 0xFF;
constexpr uint8_t kEtiPadding = 0x55;
constexpr uint32_t kTistNone = 0xFFFFFFFF;
constexpr unsigned kFctPeriod = 250;       // FCT counts frames modulo 250 (6 s)
constexpr unsigned kMaxStreams = 64;
constexpr size_t kFibSize = 32;            // 30 bytes of FIGs, then the CRC
constexpr size_t kFibDataSize = 30;
constexpr double kEtiFrameSeconds = 0.024;

struct EtiStream {
    uint8_t scid = 0;    // sub-channel identifier
    uint16_t sad = 0;    // start address in capacity units
    uint8_t tpl = 0;     // type and protection level
    uint16_t stl = 0;    // length in 64-bit words per frame
};

struct EtiHeader {
    uint8_t err = 0;
    uint32_t fsync = 0;
    uint8_t fct = 0;
    bool ficf = false;
    uint8_t nst = 0;
    uint8_t fp = 0;
    uint8_t mid = 0;
    uint16_t fl = 0;
    EtiStream streams[kMaxStreams];
    uint16_t mnsc = 0;
};

constexpr bool IsFsync(uint32_t word)
{
    return word == kFsyncA || word == kFsyncB;
}

// Reads the header fields of the frame at frame (at least kEtiFrameSize
// bytes). False when the fields cannot describe a frame: NST above 64, FL
// not the words of its own STC, EOH, FIC and streams, or a frame longer than
// 6144 bytes. The CRCs are not looked at.
bool ParseEtiHeader(const uint8_t* frame, EtiHeader* header);

// The header CRC (EOH) over FC, STC and MNSC.
bool EtiHeaderCrcOk(const uint8_t* frame, const EtiHeader& header);
// The main stream CRC (EOF) over the FIC and the sub-channel streams.
bool EtiMstCrcOk(const uint8_t* frame, const EtiHeader& header);

constexpr size_t EtiFicLength(const EtiHeader& h)
{
    return h.ficf ? (h.mid == 3 ? 128 : 96) : 0;
}
constexpr size_t EtiMstOffset(const EtiHeader& h)
{
    return 12 + 4 * size_t(h.nst);
}
constexpr size_t EtiMstLength(const EtiHeader& h)
{
    return 4 * (size_t(h.fl) - 1 - h.nst);
}
// Bytes before the padding.
constexpr size_t EtiFrameLength(const EtiHeader& h)
{
    return 4 * (size_t(h.fl) + 4);
}
// Offset of stream i in the frame.
size_t EtiStreamOffset(const EtiHeader& h, unsigned i);

// Where a frame start (ERR, either sync word and a header whose CRC holds,
// all within the frame's 6144 bytes) lies in the padding of the frame at
// frame (normal form, header parsed into header), or 0 when there is none.
// Only padding belongs after a frame's content, so a frame start there
// means that the frame was cut off and the stream went on with other bytes:
// a replayed file's header after its wrap, a splice of two recordings.
size_t EtiFrameStartInPadding(const uint8_t* frame, const EtiHeader& header);

// The transmission mode (1 to 4) that MID names: 1, 2, 3, and 0 for mode IV.
constexpr unsigned EtiMode(uint8_t mid)
{
    return mid == 0 ? 4 : mid;
}
// "I", "II", "III", "IV".
const char* EtiModeName(unsigned mode);

// Bit rate of a stream in kbit/s: STL 64-bit words every 24 ms.
constexpr unsigned EtiStreamBitRate(uint16_t stl)
{
    return stl * 64u / 24u;
}

// What a frame carries, for building frames (a test ensemble, tests).
struct EtiFrameContent {
    uint8_t fct = 0;
    uint8_t fp = 0;
    uint8_t mid = 1;
    bool fsyncB = false;           // FSYNC 0xF8C549 instead of 0x073AB6
    uint16_t mnsc = 0xFFFF;
    uint32_t tist = kTistNone;
    unsigned nst = 0;
    EtiStream streams[kMaxStreams];
    const uint8_t* fic = nullptr;  // EtiFicLength bytes, or no FIC
    const uint8_t* streamData[kMaxStreams] = {};   // 8 * STL bytes each
};

// Writes a whole frame (6144 bytes, both CRCs, the padding) into out and
// returns the bytes before the padding. The content must fit: the caller
// keeps FL within 6144 bytes.
size_t BuildEtiFrame(const EtiFrameContent& content, uint8_t* out);

inline uint32_t ReadBigEndian24(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
inline uint16_t ReadBigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

} // namespace dab
