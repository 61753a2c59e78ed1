#pragma once
// The 1024-byte header of a stream recording file (StreamA.vrn, StreamB.vrn)
// as plain bytes: its layout, how VORNRecord fills it, and how a reader
// tells a recording from other files. No file access here, so that the
// recorder, the tools that read recordings and their tests share one layout.
//
// File layout (little-endian):
//   0..31     0x01 each (status run)              written at start
//   32..35    13 (rec_file_status1, 32 bits)      written at end
//   36..37    16 (signalling_timeslot1, 16 bits)  written at end
//   38        0x55 (idle_code_mask)               written at end
//   39..63    0x20 filler                         written at start
//   64..71    start time, local file time         written at start
//   72..95    0x20 filler                         written at start
//   96..103   closing time, local file time       written at end
//   104..111  39 (last_byte1, 64 bits)            written at end
//   112..1023 0x20 filler                         written at start
//   1024..    the stream's bytes as the card delivered them
// The start step writes 0x20 over 32..63 and 72..1023, so a recording that
// never ended reads 0x20 where the closing fields belong.
#include <cstddef>
#include <cstdint>

namespace record {

constexpr uint32_t kHeaderSize = 1024;
constexpr uint8_t kRecordStatus = 0x01;      // low byte of RecordStatus (1)
constexpr uint32_t kStatusRunLength = 32;
constexpr uint8_t kSpace = 0x20;
constexpr uint32_t kRecFileStatus = 13;
constexpr uint16_t kSignallingTimeslot = 16;
constexpr uint8_t kIdleCodeMask = 0x55;
constexpr uint32_t kStartTimeOffset = 64;
constexpr uint32_t kClosingFieldsOffset = 32;
constexpr uint32_t kClosingTimeOffset = 96;
constexpr uint32_t kLastByteOffset = 104;
// The file position right after the three status fields at 32..38, which
// the recorder stores as last_byte1.
constexpr uint64_t kLastByte = kClosingFieldsOffset + 4 + 2 + 1;

// The start fields of a recording that starts at startTime (a local file
// time): the status run, the fillers and the start time, with 0x20 where
// the closing fields belong. header holds kHeaderSize bytes.
void FormatStartFields(uint8_t* header, uint64_t startTime);
// The closing fields of a recording that closed at closingTime, written
// over a header that holds the start fields.
void FormatClosingFields(uint8_t* header, uint64_t closingTime);

enum class HeaderState {
    NotARecording,   // too short, or the bytes do not follow the layout
    Unfinished,      // start fields only: the closing fields hold 0x20
    Finished,        // rec_file_status1 holds 13
};

// A header as it reads. The closing fields are as found (a finished file's
// other status fields are expected to hold 16, 0x55 and 39, but a reader
// shows what is there).
struct RecordingHeader {
    HeaderState state = HeaderState::NotARecording;
    const char* reason = "";   // why a header is not a recording's
    uint64_t startTime = 0;
    uint32_t recFileStatus = 0;
    uint16_t signallingTimeslot = 0;
    uint8_t idleCodeMask = 0;
    uint64_t closingTime = 0;
    uint64_t lastByte = 0;
};

// Reads the first length bytes of a file (at least kHeaderSize of them for
// a recording). A recording has the status run, the fillers, a start time
// that is a local file time at millisecond resolution, and closing fields
// that are either blank (0x20) or begin with 13.
RecordingHeader ParseRecordingHeader(const uint8_t* bytes, size_t length);

// Whether a file time is one the recorder can have written: a multiple of
// 10,000 (1 ms) with a calendar year the file-time conversion accepts.
bool IsRecordedFileTime(uint64_t fileTime);

} // namespace record
