// FIG layout (EN 300 401): a header byte of type (3 bits) and length (5
// bits, the bytes that follow); 0xFF ends the FIB's FIGs. FIG 0 data begin
// with C/N, OE, P/D and the 5-bit extension; FIG 1 data with the 4-bit
// character set, OE and the 3-bit extension, then the identifier, 16 label
// bytes and the 16-bit short-label flags.
#include "dab/ficdecoder.h"

#include "dab/crc16.h"
#include "dab/eti.h"

#include <algorithm>
#include <cstring>

namespace dab {

namespace {

constexpr size_t kLabelLength = 16;
// More than an ensemble can carry; FIGs that name further services (a
// stream of garbage whose FIB CRCs happen to hold) are not kept.
constexpr size_t kMaxServices = 256;

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

namespace {

// The label's text into text (16 bytes); returns its length.
size_t LabelText(const uint8_t* bytes, char* text)
{
    size_t length = 0;
    for (size_t i = 0; i < kLabelLength; ++i) {
        const uint8_t b = bytes[i];
        text[i] = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
        if (text[i] != ' ')
            length = i + 1;
    }
    return length;
}

// The FIC repeats its labels many times a second: the text is made only
// when the bytes change.
void SetLabel(std::string& label, std::array<uint8_t, kLabelLength>& sent, bool seen, const uint8_t* bytes)
{
    if (seen && std::memcmp(sent.data(), bytes, kLabelLength) == 0)
        return;
    std::memcpy(sent.data(), bytes, kLabelLength);
    char text[kLabelLength];
    label.assign(text, LabelText(bytes, text));
}

} // namespace

std::string DecodeLabel(const uint8_t* bytes)
{
    char text[kLabelLength];
    return std::string(text, LabelText(bytes, text));
}

bool CFicDecoder::FeedFib(const uint8_t* fib)
{
    if (Crc16(fib, kFibDataSize) != ReadBigEndian16(fib + kFibDataSize))
        return false;
    ReadFigs(fib, kFibDataSize);
    return true;
}

unsigned CFicDecoder::FeedFic(const uint8_t* fic, size_t length)
{
    unsigned failed = 0;
    for (size_t at = 0; at + kFibSize <= length; at += kFibSize)
        if (!FeedFib(fic + at))
            ++failed;
    return failed;
}

void CFicDecoder::ReadFigs(const uint8_t* data, size_t length)
{
    size_t at = 0;
    while (at < length && data[at] != 0xFF) {
        const unsigned type = data[at] >> 5;
        const size_t figLength = data[at] & 0x1F;
        if (at + 1 + figLength > length)
            return;   // runs past the FIB: the rest cannot be trusted
        const uint8_t* fig = data + at + 1;
        if (type == 0)
            ReadFig0(fig, figLength);
        else if (type == 1)
            ReadFig1(fig, figLength);
        at += 1 + figLength;
    }
}

void CFicDecoder::ReadFig0(const uint8_t* data, size_t length)
{
    if (length < 1)
        return;
    const bool otherEnsemble = (data[0] & 0x40) != 0;
    const bool dataServices = (data[0] & 0x20) != 0;
    const unsigned extension = data[0] & 0x1F;
    if (otherEnsemble)
        return;
    switch (extension) {
    case 0:
        if (length >= 5) {
            m_info.eid = ReadBigEndian16(data + 1);
            m_info.eidSeen = true;
        }
        break;
    case 1: ReadSubchannels(data + 1, length - 1); break;
    case 2: ReadServices(data + 1, length - 1, !dataServices); break;
    default: break;
    }
}

void CFicDecoder::ReadSubchannels(const uint8_t* p, size_t length)
{
    size_t at = 0;
    while (at + 3 <= length) {
        FicSubchannel s;
        s.id = p[at] >> 2;
        s.start = static_cast<uint16_t>((p[at] & 0x03) << 8 | p[at + 1]);
        const bool longForm = (p[at + 2] & 0x80) != 0;
        if (!longForm) {
            s.shortForm = true;
            s.tableIndex = p[at + 2] & 0x3F;
            const UepEntry& e = UepTableEntry(s.tableIndex);
            s.size = e.size;
            s.bitRate = e.bitRate;
            s.protection.known = true;
            s.protection.uep = true;
            s.protection.level = e.level;
            at += 3;
        } else {
            if (at + 4 > length)
                return;
            s.shortForm = false;
            const unsigned option = (p[at + 2] >> 4) & 0x07;
            s.protection.known = option <= 1;
            s.protection.uep = false;
            s.protection.optionB = option == 1;
            s.protection.level = ((p[at + 2] >> 2) & 0x03) + 1u;
            s.size = static_cast<uint16_t>((p[at + 2] & 0x03) << 8 | p[at + 3]);
            s.bitRate = s.protection.known ? EepBitRate(s.protection.optionB, s.protection.level, s.size) : 0;
            at += 4;
        }
        auto it = std::lower_bound(m_info.subchannels.begin(), m_info.subchannels.end(), s.id,
                                   [](const FicSubchannel& a, uint8_t id) { return a.id < id; });
        if (it != m_info.subchannels.end() && it->id == s.id)
            *it = s;
        else
            m_info.subchannels.insert(it, s);
    }
}

FicService& CFicDecoder::Service(uint32_t sid, bool programme)
{
    for (FicService& s : m_info.services)
        if (s.sid == sid && s.programme == programme)
            return s;
    if (m_info.services.size() >= kMaxServices)
        return m_spare;
    FicService service;
    service.sid = sid;
    service.programme = programme;
    m_info.services.push_back(service);
    return m_info.services.back();
}

void CFicDecoder::ReadServices(const uint8_t* p, size_t length, bool programme)
{
    const size_t sidLength = programme ? 2 : 4;
    size_t at = 0;
    while (at + sidLength + 1 <= length) {
        const uint32_t sid = programme ? ReadBigEndian16(p + at) : BigEndian32(p + at);
        const unsigned count = p[at + sidLength] & 0x0F;
        at += sidLength + 1;
        if (at + 2 * size_t(count) > length)
            return;
        // In place, so that the service's vector keeps its storage.
        std::vector<FicComponent>& components = Service(sid, programme).components;
        components.clear();
        for (unsigned i = 0; i < count; ++i, at += 2) {
            FicComponent c;
            c.mode = static_cast<ComponentMode>(p[at] >> 6);
            if (c.mode == ComponentMode::PacketData) {
                c.subchannel = static_cast<uint16_t>((p[at] & 0x3F) << 6 | p[at + 1] >> 2);
            } else {
                c.type = p[at] & 0x3F;
                c.subchannel = p[at + 1] >> 2;
            }
            c.primary = (p[at + 1] & 0x02) != 0;
            components.push_back(c);
        }
    }
}

void CFicDecoder::ReadFig1(const uint8_t* data, size_t length)
{
    if (length < 1)
        return;
    const bool otherEnsemble = (data[0] & 0x08) != 0;
    const unsigned extension = data[0] & 0x07;
    if (otherEnsemble)
        return;
    const uint8_t* field = data + 1;
    const size_t rest = length - 1;
    switch (extension) {
    case 0:
        if (rest >= 2 + kLabelLength) {
            m_info.eid = ReadBigEndian16(field);
            m_info.eidSeen = true;
            SetLabel(m_info.label, m_info.labelBytes, m_info.labelSeen, field + 2);
            m_info.labelSeen = true;
        }
        break;
    case 1:
    case 5: {
        const bool programme = extension == 1;
        const size_t sidLength = programme ? 2 : 4;
        if (rest >= sidLength + kLabelLength) {
            FicService& s = Service(programme ? ReadBigEndian16(field) : BigEndian32(field), programme);
            SetLabel(s.label, s.labelBytes, s.labelSeen, field + sidLength);
            s.labelSeen = true;
        }
        break;
    }
    default: break;
    }
}

} // namespace dab
