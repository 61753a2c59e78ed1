#pragma once
// The text that vorntool prints: a recording's header (info), and what a
// check found, as lines for a person or as one JSON object.
#include "dab/checkreport.h"
#include "dab/recordingfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dab {

// A local file time as "2025-12-23 16:40:01.123".
std::string FormatFileTime(uint64_t fileTime);
// Seconds with milliseconds, "61.440 s", and from an hour on also as
// "(1:01:02.345)".
std::string FormatDuration(double seconds);

// The lines of info for one file that is a recording.
std::string FormatInfo(const std::string& path, const RecordingInfo& info);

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
