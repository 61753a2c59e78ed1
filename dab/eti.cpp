#include "dab/eti.h"

#include "dab/crc16.h"

#include <cstring>

namespace dab {

namespace {

void PutBigEndian16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Offset of the EOH: after SYNC, FC and the STC.
size_t EohOffset(unsigned nst)
{
    return 8 + 4 * size_t(nst);
}

} // namespace

bool ParseEtiHeader(const uint8_t* frame, EtiHeader* h)
{
    h->err = frame[0];
    h->fsync = ReadBigEndian24(frame + 1);
    h->fct = frame[4];
    h->ficf = (frame[5] & 0x80) != 0;
    h->nst = frame[5] & 0x7F;
    h->fp = frame[6] >> 5;
    h->mid = (frame[6] >> 3) & 0x03;
    h->fl = static_cast<uint16_t>((frame[6] & 0x07) << 8 | frame[7]);
    if (h->nst > kMaxStreams)
        return false;
    size_t words = size_t(h->nst) + 1 + EtiFicLength(*h) / 4;
    for (unsigned i = 0; i < h->nst; ++i) {
        const uint8_t* stc = frame + 8 + 4 * i;
        EtiStream& s = h->streams[i];
        s.scid = stc[0] >> 2;
        s.sad = static_cast<uint16_t>((stc[0] & 0x03) << 8 | stc[1]);
        s.tpl = stc[2] >> 2;
        s.stl = static_cast<uint16_t>((stc[2] & 0x03) << 8 | stc[3]);
        words += 2 * size_t(s.stl);
    }
    h->mnsc = ReadBigEndian16(frame + EohOffset(h->nst));
    return words == h->fl && EtiFrameLength(*h) <= kEtiFrameSize;
}

bool EtiHeaderCrcOk(const uint8_t* frame, const EtiHeader& h)
{
    // FC, STC and MNSC: from offset 4 up to the header CRC.
    const size_t crcAt = EohOffset(h.nst) + 2;
    return Crc16(frame + 4, crcAt - 4) == ReadBigEndian16(frame + crcAt);
}

bool EtiMstCrcOk(const uint8_t* frame, const EtiHeader& h)
{
    const size_t mst = EtiMstOffset(h);
    const size_t length = EtiMstLength(h);
    return Crc16(frame + mst, length) == ReadBigEndian16(frame + mst + length);
}

size_t EtiStreamOffset(const EtiHeader& h, unsigned i)
{
    size_t offset = EtiMstOffset(h) + EtiFicLength(h);
    for (unsigned k = 0; k < i && k < h.nst; ++k)
        offset += 8 * size_t(h.streams[k].stl);
    return offset;
}

size_t EtiFrameStartInPadding(const uint8_t* frame, const EtiHeader& header)
{
    const size_t from = EtiFrameLength(header);
    if (from >= kEtiFrameSize)
        return 0;
    // Padding as it should be (every byte 0x55) holds no frame start.
    const uint8_t* padding = frame + from;
    const size_t length = kEtiFrameSize - from;
    if (padding[0] == kEtiPadding && std::memcmp(padding, padding + 1, length - 1) == 0)
        return 0;
    EtiHeader inner;
    // ERR, FSYNC, FC and EOH: the shortest header (no streams) takes 12 bytes.
    for (size_t at = from; at + 12 <= kEtiFrameSize; ++at) {
        if (!IsFsync(ReadBigEndian24(frame + at + 1)))
            continue;
        const size_t nst = frame[at + 5] & 0x7F;
        if (at + EohOffset(unsigned(nst)) + 4 > kEtiFrameSize)
            continue;
        if (ParseEtiHeader(frame + at, &inner) && EtiHeaderCrcOk(frame + at, inner))
            return at;
    }
    return 0;
}

const char* EtiModeName(unsigned mode)
{
    switch (mode) {
    case 1: return "I";
    case 2: return "II";
    case 3: return "III";
    case 4: return "IV";
    }
    return "?";
}

size_t BuildEtiFrame(const EtiFrameContent& c, uint8_t* out)
{
    std::memset(out, kEtiPadding, kEtiFrameSize);
    const bool fic = c.fic != nullptr;
    const size_t ficLength = fic ? (c.mid == 3 ? 128 : 96) : 0;
    size_t fl = c.nst + 1 + ficLength / 4;
    for (unsigned i = 0; i < c.nst; ++i)
        fl += 2 * size_t(c.streams[i].stl);

    out[0] = kErrNone;
    const uint32_t fsync = c.fsyncB ? kFsyncB : kFsyncA;
    out[1] = static_cast<uint8_t>(fsync >> 16);
    out[2] = static_cast<uint8_t>(fsync >> 8);
    out[3] = static_cast<uint8_t>(fsync);
    out[4] = c.fct;
    out[5] = static_cast<uint8_t>((fic ? 0x80 : 0) | (c.nst & 0x7F));
    out[6] = static_cast<uint8_t>((c.fp & 0x07) << 5 | (c.mid & 0x03) << 3 | ((fl >> 8) & 0x07));
    out[7] = static_cast<uint8_t>(fl);
    for (unsigned i = 0; i < c.nst; ++i) {
        const EtiStream& s = c.streams[i];
        uint8_t* stc = out + 8 + 4 * i;
        stc[0] = static_cast<uint8_t>((s.scid & 0x3F) << 2 | ((s.sad >> 8) & 0x03));
        stc[1] = static_cast<uint8_t>(s.sad);
        stc[2] = static_cast<uint8_t>((s.tpl & 0x3F) << 2 | ((s.stl >> 8) & 0x03));
        stc[3] = static_cast<uint8_t>(s.stl);
    }
    const size_t eoh = EohOffset(c.nst);
    PutBigEndian16(out + eoh, c.mnsc);
    PutBigEndian16(out + eoh + 2, Crc16(out + 4, eoh + 2 - 4));

    size_t at = eoh + 4;
    const size_t mst = at;
    if (fic) {
        std::memcpy(out + at, c.fic, ficLength);
        at += ficLength;
    }
    for (unsigned i = 0; i < c.nst; ++i) {
        const size_t length = 8 * size_t(c.streams[i].stl);
        if (c.streamData[i])
            std::memcpy(out + at, c.streamData[i], length);
        else
            std::memset(out + at, 0, length);
        at += length;
    }
    PutBigEndian16(out + at, Crc16(out + mst, at - mst));
    PutBigEndian16(out + at + 2, 0xFFFF);
    at += 4;
    out[at] = static_cast<uint8_t>(c.tist >> 24);
    out[at + 1] = static_cast<uint8_t>(c.tist >> 16);
    out[at + 2] = static_cast<uint8_t>(c.tist >> 8);
    out[at + 3] = static_cast<uint8_t>(c.tist);
    return at + 4;
}

} // namespace dab
