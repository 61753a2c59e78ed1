#include "dab/etifile.h"

#include "dab/eti.h"

#include <algorithm>
#include <cstring>

namespace dab {

namespace {

constexpr size_t kLengthField = 2;
constexpr size_t kCountField = 4;
// The shortest frame: SYNC, FC, EOH, EOF and TIST.
constexpr size_t kShortestFrame = 20;

bool SyncAt(const uint8_t* head, size_t length, size_t frameStart)
{
    return frameStart + 4 <= length && IsFsync(ReadBigEndian24(head + frameStart + 1));
}

uint16_t Little16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool RecordLengthOk(size_t length)
{
    return length >= kShortestFrame && length <= kEtiFrameSize;
}

// A run of records (16-bit length, frame) from start: the first holds a
// frame, and so does the second where the bytes reach it (or, with
// needSecond, in any case).
bool RecordsAt(const uint8_t* head, size_t length, size_t start, bool needSecond = false)
{
    if (start + kLengthField > length)
        return false;
    const size_t first = Little16(head + start);
    if (!RecordLengthOk(first) || !SyncAt(head, length, start + kLengthField))
        return false;
    const size_t second = start + kLengthField + first;
    if (second + kLengthField + 4 > length)
        return !needSecond;
    return RecordLengthOk(Little16(head + second)) && SyncAt(head, length, second + kLengthField);
}

// The first offset from which a record could start: a length that can be a
// frame's, then the frame's ERR byte and a frame sync; length when there
// is none with the 6 bytes it needs. The search goes from one first byte
// of a sync word to the next.
size_t NextCandidate(const uint8_t* p, size_t length)
{
    constexpr size_t kSyncAt = kLengthField + 1;
    constexpr size_t kCandidate = kLengthField + 4;
    size_t at = 0;
    while (at + kCandidate <= length) {
        const uint8_t* from = p + at + kSyncAt;
        const size_t rest = length - at - kSyncAt;
        const void* a = std::memchr(from, kFsyncA >> 16, rest);
        const void* b = std::memchr(from, kFsyncB >> 16, a ? static_cast<const uint8_t*>(a) - from : rest);
        const uint8_t* sync = static_cast<const uint8_t*>(b ? b : a);
        if (sync == nullptr)
            break;
        at = static_cast<size_t>(sync - p) - kSyncAt;
        if (at + kCandidate > length)
            break;
        if (RecordLengthOk(Little16(p + at)) && IsFsync(ReadBigEndian24(p + at + kSyncAt)))
            return at;
        ++at;
    }
    return length < kCandidate ? 0 : std::max(at, length - kCandidate + 1);
}

} // namespace

const char* EtiFileFormName(EtiFileForm form)
{
    switch (form) {
    case EtiFileForm::Raw: return "raw";
    case EtiFileForm::Streamed: return "streamed";
    case EtiFileForm::Framed: return "framed";
    }
    return "raw";
}

bool ParseEtiFileForm(const std::string& name, EtiFileForm* form)
{
    for (EtiFileForm f : {EtiFileForm::Raw, EtiFileForm::Streamed, EtiFileForm::Framed})
        if (name == EtiFileFormName(f)) {
            *form = f;
            return true;
        }
    return false;
}

bool DetectEtiFileForm(const uint8_t* head, size_t length, EtiFileForm* form)
{
    if (SyncAt(head, length, 0) && (length < kEtiFrameSize + 4 || SyncAt(head, length, kEtiFrameSize))) {
        *form = EtiFileForm::Raw;
        return true;
    }
    if (RecordsAt(head, length, kCountField)) {
        *form = EtiFileForm::Framed;
        return true;
    }
    if (RecordsAt(head, length, 0)) {
        *form = EtiFileForm::Streamed;
        return true;
    }
    // A damaged first frame or record: raw frames from the second on, or a
    // run of two records further on. The first frame's sync where the
    // count would put it tells a framed file from a streamed one.
    if (SyncAt(head, length, kEtiFrameSize) && SyncAt(head, length, 2 * kEtiFrameSize)) {
        *form = EtiFileForm::Raw;
        return true;
    }
    for (size_t at = 1; at < length; ++at) {
        at += NextCandidate(head + at, length - at);
        if (RecordsAt(head, length, at, true)) {
            *form = SyncAt(head, length, kCountField + kLengthField) ? EtiFileForm::Framed : EtiFileForm::Streamed;
            return true;
        }
    }
    return false;
}

CEtiFileWriter::CEtiFileWriter(CAtomicFile& file, EtiFileForm form) : m_file(file), m_form(form)
{
    m_record.resize(kLengthField + kEtiFrameSize);
}

bool CEtiFileWriter::Begin()
{
    if (m_form != EtiFileForm::Framed)
        return true;
    const uint8_t count[kCountField] = {};
    return m_file.Write(count, kCountField);
}

size_t EncodeEtiRecord(const uint8_t* frame, EtiFileForm form, std::vector<uint8_t>& record)
{
    if (form == EtiFileForm::Raw) {
        record.assign(frame, frame + kEtiFrameSize);
        return record.size();
    }
    EtiHeader header;
    const size_t length = ParseEtiHeader(frame, &header) ? EtiFrameLength(header) : kEtiFrameSize;
    record.resize(kLengthField + length);
    record[0] = static_cast<uint8_t>(length);
    record[1] = static_cast<uint8_t>(length >> 8);
    std::memcpy(record.data() + kLengthField, frame, length);
    return record.size();
}

void EncodeEtiFrameCount(uint64_t frames, uint8_t count[4])
{
    for (size_t i = 0; i < kCountField; ++i)
        count[i] = static_cast<uint8_t>(frames >> (8 * i));
}

bool CEtiFileWriter::WriteFrame(const uint8_t* frame)
{
    ++m_frames;
    if (m_form == EtiFileForm::Raw)
        return m_file.Write(frame, kEtiFrameSize);
    const size_t length = EncodeEtiRecord(frame, m_form, m_record);
    return m_file.Write(m_record.data(), length);
}

bool CEtiFileWriter::Finish()
{
    if (m_form != EtiFileForm::Framed)
        return true;
    uint8_t count[kCountField];
    EncodeEtiFrameCount(m_frames, count);
    return m_file.WriteAt(0, count, kCountField);
}

CEtiFileReader::CEtiFileReader(EtiFileForm form, ISink& sink) : m_form(form), m_sink(sink)
{
    m_frame.resize(kEtiFrameSize);
}

bool CEtiFileReader::Deliver(const uint8_t* frame, size_t recordLength)
{
    ++m_frames;
    const uint64_t frameOffset = m_offset + (m_form == EtiFileForm::Raw ? 0 : kLengthField);
    if (!m_sink.OnFrame(frame, frameOffset))
        m_bStopped = true;
    m_used += recordLength;
    m_offset += recordLength;
    return !m_bStopped;
}

bool CEtiFileReader::TakeRecord(const uint8_t* p, size_t length, bool searching)
{
    const uint8_t* frame = p + kLengthField;
    std::memcpy(m_frame.data(), frame, length);
    std::memset(m_frame.data() + length, kEtiPadding, kEtiFrameSize - length);
    const bool sync = IsFsync(ReadBigEndian24(frame + 1));
    if (sync && !searching)
        return true;
    // A found record needs both; a bit error in a known one's sync only the header.
    EtiHeader header;
    const bool headerOk = ParseEtiHeader(m_frame.data(), &header) && EtiHeaderCrcOk(m_frame.data(), header);
    return headerOk && (sync || !searching);
}

bool CEtiFileReader::StepRecord(const uint8_t* p, size_t available)
{
    if (available < kLengthField)
        return false;
    const size_t length = Little16(p);
    if (RecordLengthOk(length)) {
        if (available < kLengthField + length)
            return false;
        if (TakeRecord(p, length, false))
            return Deliver(m_frame.data(), kLengthField + length);
    }
    m_bLost = true;
    m_lostAt = m_offset;
    ++m_losses;
    m_sink.OnRecordsLost(m_offset);
    ++m_used;
    ++m_offset;
    return true;
}

bool CEtiFileReader::StepSearch(const uint8_t* p, size_t available)
{
    // A candidate needs its length, the frame's ERR and FSYNC, and then the
    // whole record; at the end of the file what is there has to do. The
    // bytes before the next frame sync are passed over in one go.
    constexpr size_t kCandidate = kLengthField + 4;
    const size_t at = NextCandidate(p, available);
    m_used += at;
    m_offset += at;
    if (at + kCandidate > available)
        return false;
    const uint8_t* q = p + at;
    const size_t length = Little16(q);
    if (available - at < kLengthField + length && !m_bFinishing)
        return false;
    if (available - at >= kLengthField + length && TakeRecord(q, length, true)) {
        m_bLost = false;
        m_skipped += m_offset - m_lostAt;
        m_sink.OnRecordsFound(m_offset + kLengthField, m_offset - m_lostAt);
        return Deliver(m_frame.data(), kLengthField + length);
    }
    ++m_used;
    ++m_offset;
    return true;
}

bool CEtiFileReader::Step()
{
    const uint8_t* p = m_buffer.data() + m_used;
    const size_t available = m_buffer.size() - m_used;
    if (m_form == EtiFileForm::Framed && !m_bHaveCount) {
        if (available < kCountField)
            return false;
        m_stated = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        m_bHaveCount = true;
        m_used += kCountField;
        m_offset += kCountField;
        return true;
    }
    if (m_form == EtiFileForm::Raw) {
        if (available < kEtiFrameSize)
            return false;
        return Deliver(p, kEtiFrameSize);
    }
    return m_bLost ? StepSearch(p, available) : StepRecord(p, available);
}

bool CEtiFileReader::Feed(const uint8_t* data, size_t length)
{
    if (m_bStopped)
        return false;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_used));
    m_used = 0;
    m_buffer.insert(m_buffer.end(), data, data + length);
    while (Step()) {
    }
    return !m_bStopped;
}

void CEtiFileReader::Finish()
{
    m_bFinishing = true;
    if (!m_bStopped)
        while (Step()) {
        }
    if (m_bLost) {
        // Searched to the end in vain: everything from the loss on.
        m_trailingOffset = m_lostAt;
        m_trailing = m_offset + (m_buffer.size() - m_used) - m_lostAt;
    } else {
        m_trailingOffset = m_offset;
        m_trailing = m_buffer.size() - m_used;
    }
    m_buffer.clear();
    m_used = 0;
}

} // namespace dab
