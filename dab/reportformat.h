#pragma once
// The text that vorntool prints: a recording's header (info), and what a
// check found, as lines for a person or as one JSON object.
#include "dab/checkreport.h"
#include "dab/recordingfile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dab {

// A local file time as "2025-12-23 16:40:01.123".
std::string FormatFileTime(uint64_t fileTime);
// A local file time in ISO 8601 with the local zone's offset from UTC at
// that time, "2025-12-23T16:40:01.123+01:00" (without the offset when the
// system cannot place the time).
std::string FormatIsoTime(uint64_t fileTime);
// Seconds with milliseconds, "61.440 s", and from an hour on also as
// "(1:01:02.345)".
std::string FormatDuration(double seconds);

// The lines of info for one file that is a recording.
std::string FormatInfo(const std::string& path, const RecordingInfo& info);
// The same as a JSON array of one object per file (a file that is not a
// recording too, with its reason), times in ISO 8601 with their offset.
std::string FormatInfoJson(const std::vector<std::pair<std::string, RecordingInfo>>& files);

// A sub-channel as the check shows it: the stream characterisation of the
// ETI header, with the size and protection the FIC gives (or, without a
// FIG 0/1 for it, those its TPL and bit rate imply).
struct SubchannelRow {
    unsigned scid = 0;
    unsigned start = 0;
    std::string protection;
    unsigned size = 0;       // CU, 0 if unknown
    unsigned bitRate = 0;    // kbit/s
};
std::vector<SubchannelRow> SubchannelRows(const EtiReport& report);

std::string FormatCheckText(const CheckReport& report);
std::string FormatCheckJson(const CheckReport& report);

// What makes data not whole, as "1 sync loss, 2 FCT jumps"; empty if whole.
std::string DefectSummary(const CheckReport& report);

} // namespace dab
