#include "record/recordheader.h"

#include "platform/filetime.h"

#include <algorithm>
#include <cstring>

namespace record {

namespace {

constexpr uint64_t kUnitsPerMs = 10000;

template <typename T>
void PutLittleEndian(uint8_t* at, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

template <typename T>
T GetLittleEndian(const uint8_t* at)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return static_cast<T>(value);
}

bool AllBytes(const uint8_t* bytes, size_t from, size_t to, uint8_t value)
{
    return std::all_of(bytes + from, bytes + to, [value](uint8_t b) { return b == value; });
}

} // namespace

void FormatStartFields(uint8_t* header, uint64_t startTime)
{
    std::memset(header, kSpace, kHeaderSize);
    std::memset(header, kRecordStatus, kStatusRunLength);
    PutLittleEndian<uint64_t>(header + kStartTimeOffset, startTime);
}

void FormatClosingFields(uint8_t* header, uint64_t closingTime)
{
    PutLittleEndian<uint32_t>(header + kClosingFieldsOffset, kRecFileStatus);
    PutLittleEndian<uint16_t>(header + kClosingFieldsOffset + 4, kSignallingTimeslot);
    header[kClosingFieldsOffset + 6] = kIdleCodeMask;
    PutLittleEndian<uint64_t>(header + kClosingTimeOffset, closingTime);
    PutLittleEndian<uint64_t>(header + kLastByteOffset, kLastByte);
}

bool IsRecordedFileTime(uint64_t fileTime)
{
    if (fileTime == 0 || fileTime % kUnitsPerMs != 0)
        return false;
    return plat::FileTimeToLocalTime(fileTime).year <= 30827
           && plat::LocalTimeToFileTime(plat::FileTimeToLocalTime(fileTime)) == fileTime;
}

RecordingHeader ParseRecordingHeader(const uint8_t* bytes, size_t length)
{
    RecordingHeader h;
    if (length < kHeaderSize) {
        h.reason = "shorter than the 1024-byte header";
        return h;
    }
    if (!AllBytes(bytes, 0, kStatusRunLength, kRecordStatus)) {
        h.reason = "bytes 0-31 are not the status run (0x01 each)";
        return h;
    }
    const size_t closingEnd = kClosingFieldsOffset + 7;
    if (!AllBytes(bytes, closingEnd, kStartTimeOffset, kSpace)
        || !AllBytes(bytes, kStartTimeOffset + 8, kClosingTimeOffset, kSpace)
        || !AllBytes(bytes, kLastByteOffset + 8, kHeaderSize, kSpace)) {
        h.reason = "the header's filler bytes are not 0x20";
        return h;
    }
    h.startTime = GetLittleEndian<uint64_t>(bytes + kStartTimeOffset);
    if (!IsRecordedFileTime(h.startTime)) {
        h.reason = "bytes 64-71 are not a start time";
        return h;
    }
    const bool closingBlank = AllBytes(bytes, kClosingFieldsOffset, closingEnd, kSpace)
                              && AllBytes(bytes, kClosingTimeOffset, kLastByteOffset + 8, kSpace);
    if (closingBlank) {
        h.state = HeaderState::Unfinished;
        return h;
    }
    h.recFileStatus = GetLittleEndian<uint32_t>(bytes + kClosingFieldsOffset);
    h.signallingTimeslot = GetLittleEndian<uint16_t>(bytes + kClosingFieldsOffset + 4);
    h.idleCodeMask = bytes[kClosingFieldsOffset + 6];
    h.closingTime = GetLittleEndian<uint64_t>(bytes + kClosingTimeOffset);
    h.lastByte = GetLittleEndian<uint64_t>(bytes + kLastByteOffset);
    if (h.recFileStatus != kRecFileStatus) {
        h.reason = "bytes 32-35 hold neither 13 nor 0x20";
        return h;
    }
    h.state = HeaderState::Finished;
    return h;
}

} // namespace record
