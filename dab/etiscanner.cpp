#include "dab/etiscanner.h"

#include <algorithm>
#include <array>

namespace dab {

namespace {

// The first byte of either sync word in any bit form: 0x07 and 0xF8
// (normal and inverted), 0xE0 and 0x1F (reversed, with or without
// inversion). A search looks closer only where one of these is found.
constexpr std::array<bool, 256> MakeSyncLead()
{
    std::array<bool, 256> lead{};
    for (BitForm form : kBitForms) {
        lead[ConvertByte(form, uint8_t(kFsyncA >> 16))] = true;
        lead[ConvertByte(form, uint8_t(kFsyncB >> 16))] = true;
    }
    return lead;
}
constexpr std::array<bool, 256> kSyncLead = MakeSyncLead();

// ERR, FSYNC, FC, 64 STC, MNSC and the header CRC: all a candidate needs.
constexpr size_t kLongestHeader = 8 + 4 * kMaxStreams + 4;

} // namespace

CEtiScanner::CEtiScanner(IEtiScanSink& sink, uint64_t startOffset)
    : m_sink(sink), m_position(startOffset), m_searchFrom(startOffset),
      m_converted(kEtiFrameSize)
{
    m_carry.reserve(2 * kEtiFrameSize);
}

bool CEtiScanner::Candidate(const uint8_t* raw, BitForm* form)
{
    for (BitForm f : kBitForms) {
        const uint32_t sync = uint32_t(ConvertByte(f, raw[1])) << 16 | uint32_t(ConvertByte(f, raw[2])) << 8
                              | ConvertByte(f, raw[3]);
        if (!IsFsync(sync))
            continue;
        ConvertBytes(f, raw, m_converted.data(), kLongestHeader);
        if (!ParseEtiHeader(m_converted.data(), &m_header) || !EtiHeaderCrcOk(m_converted.data(), m_header))
            continue;
        // A frame cut off by another frame start in its padding is no
        // place to lock on: the search goes on to that start.
        ConvertBytes(f, raw, m_converted.data(), kEtiFrameSize);
        if (EtiFrameStartInPadding(m_converted.data(), m_header) == 0) {
            *form = f;
            return true;
        }
    }
    return false;
}

bool CEtiScanner::TakeFrame(const uint8_t* raw)
{
    const uint8_t* frame = raw;
    if (m_form != BitForm::Normal) {
        ConvertBytes(m_form, raw, m_converted.data(), kEtiFrameSize);
        frame = m_converted.data();
    }
    EtiScanFrame f;
    f.offset = m_position + static_cast<uint64_t>(raw - m_frameBase);
    f.syncOk = IsFsync(ReadBigEndian24(frame + 1));
    f.headerOk = ParseEtiHeader(frame, &m_header) && EtiHeaderCrcOk(frame, m_header);
    if (!f.syncOk && !f.headerOk)
        return false;
    // A frame noted where it was read was taken there: no frame start in
    // its padding.
    if (f.headerOk && m_notes)
        f.note = m_notes->Find(f.offset, m_form);
    // Cut off: its bytes from the start in its padding on belong to the
    // frames that follow, so sync is lost here and found again there.
    if (f.headerOk && !f.note && EtiFrameStartInPadding(frame, m_header) != 0)
        return false;
    f.form = m_form;
    f.bytes = frame;
    f.header = &m_header;
    m_sink.OnFrame(f);
    return true;
}

size_t CEtiScanner::Process(const uint8_t* p, size_t n)
{
    m_frameBase = p;
    size_t i = 0;
    for (;;) {
        if (m_bLocked) {
            if (n - i < kEtiFrameSize)
                return i;
            if (TakeFrame(p + i)) {
                i += kEtiFrameSize;
                continue;
            }
            m_bLocked = false;
            m_searchFrom = m_position + i;
            m_sink.OnSyncLost(m_searchFrom);
            ++i;
            continue;
        }
        if (n < kEtiFrameSize || i > n - kEtiFrameSize)
            return i;
        const size_t last = n - kEtiFrameSize;
        bool found = false;
        for (size_t j = i; j <= last; ++j) {
            BitForm form;
            if (kSyncLead[p[j + 1]] && Candidate(p + j, &form)) {
                const uint64_t at = m_position + j;
                m_sink.OnSyncFound(at, form, at - m_searchFrom, !m_bEverLocked);
                m_bLocked = m_bEverLocked = true;
                m_form = form;
                i = j;
                found = true;
                break;
            }
        }
        if (!found)
            return last + 1;
    }
}

void CEtiScanner::Feed(const uint8_t* data, size_t length, const CFrameNotes* notes)
{
    m_notes = notes;
    FeedChunk(data, length);
    m_notes = nullptr;
}

void CEtiScanner::FeedChunk(const uint8_t* data, size_t length)
{
    size_t pos = 0;
    while (!m_carry.empty()) {
        if (pos == length)
            return;
        // Enough for a frame in sync, or for a frame's worth of search positions.
        const size_t target = m_bLocked ? kEtiFrameSize : 2 * kEtiFrameSize;
        if (m_carry.size() < target) {
            const size_t take = std::min(target - m_carry.size(), length - pos);
            m_carry.insert(m_carry.end(), data + pos, data + pos + take);
            pos += take;
        }
        const size_t done = Process(m_carry.data(), m_carry.size());
        m_position += done;
        const size_t rest = m_carry.size() - done;
        if (rest <= pos) {
            // What is left of the carry is still in this chunk.
            m_carry.clear();
            pos -= rest;
            break;
        }
        m_carry.erase(m_carry.begin(), m_carry.begin() + static_cast<std::ptrdiff_t>(done));
    }
    const size_t done = Process(data + pos, length - pos);
    m_position += done;
    m_carry.assign(data + pos + done, data + length);
}

void CEtiScanner::Finish()
{
    const uint64_t end = m_position + m_carry.size();
    if (m_bLocked) {
        m_trailingOffset = m_position;
    } else {
        m_trailingOffset = m_searchFrom;
    }
    m_trailingBytes = end - m_trailingOffset;
    m_carry.clear();
    m_position = end;
}

} // namespace dab
