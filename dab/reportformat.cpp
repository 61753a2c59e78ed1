#include "dab/reportformat.h"

#include "dab/jsonwriter.h"
#include "platform/filetime.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace dab {

namespace {

constexpr size_t kTextEvents = 20;   // events the text lists; JSON has all kept

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string Plural(uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

double DataSeconds(uint64_t bytes)
{
    return static_cast<double>(bytes) / kLineBytesPerSecond;
}

std::string Hex16(unsigned value)
{
    return Printf("0x%04X", value);
}

std::string ServiceId(const FicService& s)
{
    return s.programme ? Printf("0x%04X", s.sid) : Printf("0x%08X", s.sid);
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

const char* HeaderStateName(record::HeaderState state)
{
    switch (state) {
    case record::HeaderState::Finished: return "finished";
    case record::HeaderState::Unfinished: return "unfinished";
    case record::HeaderState::NotARecording: break;
    }
    return "not a recording";
}

const char* KindKey(DataKind kind)
{
    switch (kind) {
    case DataKind::Empty: return "empty";
    case DataKind::Unknown: return "unknown";
    case DataKind::Eti: return "eti";
    case DataKind::CountingWords: return "counting";
    }
    return "unknown";
}

const char* EventKey(EtiEventKind kind)
{
    switch (kind) {
    case EtiEventKind::SyncLost: return "syncLost";
    case EtiEventKind::SyncFound: return "syncFound";
    case EtiEventKind::SyncWord: return "syncWord";
    case EtiEventKind::ErrField: return "err";
    case EtiEventKind::FctJump: return "fctJump";
    case EtiEventKind::FpJump: return "fpJump";
    case EtiEventKind::HeaderCrc: return "headerCrc";
    case EtiEventKind::MstCrc: return "mstCrc";
    case EtiEventKind::FibCrc: return "fibCrc";
    case EtiEventKind::ConfigChange: return "configChange";
    }
    return "";
}

std::string EventText(const EtiEvent& e)
{
    switch (e.kind) {
    case EtiEventKind::SyncLost: return "sync lost";
    case EtiEventKind::SyncFound:
        return "sync found again, " + Plural(e.value, "byte", "bytes") + " dropped, bit form "
               + BitFormName(e.form);
    case EtiEventKind::SyncWord: return Printf("frame sync word 0x%06" PRIX64 " (frame kept)", e.value);
    case EtiEventKind::ErrField: return Printf("ERR 0x%02" PRIX64 " (link error)", e.value);
    case EtiEventKind::FctJump: {
        const uint64_t missing = (e.value + kFctPeriod - e.expected) % kFctPeriod;
        return Printf("FCT %" PRIu64 " where %" PRIu64 " was due (", e.value, e.expected)
               + Plural(missing, "frame", "frames") + " missing)";
    }
    case EtiEventKind::FpJump: return Printf("FP %" PRIu64 " where %" PRIu64 " was due", e.value, e.expected);
    case EtiEventKind::HeaderCrc: return "header CRC failure";
    case EtiEventKind::MstCrc: return "main stream CRC failure";
    case EtiEventKind::FibCrc: return Printf("FIB %" PRIu64 " CRC failure", e.value);
    case EtiEventKind::ConfigChange: return "stream configuration changed";
    }
    return "";
}

const char* DefectKey(CountDefectKind kind)
{
    switch (kind) {
    case CountDefectKind::Gap: return "gap";
    case CountDefectKind::Repeat: return "repeat";
    case CountDefectKind::Foreign: return "foreign";
    }
    return "";
}

std::string DefectText(const CountDefect& d)
{
    std::string text = Printf("%s at offset %" PRIu64 ": word 0x%08X where 0x%08X was due", DefectKey(d.kind),
                              d.offset, d.word, d.expected);
    if (d.kind == CountDefectKind::Gap)
        text += " (" + Plural(d.missing, "word", "words") + " missing)";
    return text;
}

std::string FileLine(const CheckReport& r)
{
    std::string line = "File: " + r.file + " (" + Plural(r.fileSize, "byte", "bytes") + "), ";
    if (r.recording)
        line += std::string("a ") + HeaderStateName(r.header.state)
                + " stream recording: data checked from offset 1024";
    else if (r.etiFile)
        line += std::string("not a recording: an ETI file in the ") + EtiFileFormName(r.etiFileForm)
                + " form, its frames checked from their records";
    else
        line += "not a recording: checked from offset 0";
    return line;
}

void AppendEtiText(const EtiReport& e, std::string& out)
{
    out += Printf("Data: ETI(NI), first frame at offset %" PRIu64 ", bit form %s\n", e.firstFrameOffset,
                  BitFormName(e.form));
    out += "Frames: " + std::to_string(e.frames) + " (" + FormatDuration(e.frames * kEtiFrameSeconds) + ")\n";
    if (e.mode != 0)
        out += std::string("Mode: ") + EtiModeName(e.mode) + "\n";
    const std::vector<SubchannelRow> rows = SubchannelRows(e);
    if (!rows.empty()) {
        out += "Sub-channels:\n  SCId  start  protection  size    bit rate\n";
        for (const SubchannelRow& row : rows)
            out += Printf("  %4u  %5u  %-10s  %-6s  %u kbit/s\n", row.scid, row.start, row.protection.c_str(),
                          row.size ? (std::to_string(row.size) + " CU").c_str() : "?", row.bitRate);
    }
    const EnsembleInfo& ens = e.ensemble;
    if (ens.eidSeen || ens.labelSeen)
        out += "Ensemble: " + Hex16(ens.eid) + (ens.labelSeen ? " " + Quoted(ens.label) : std::string()) + "\n";
    if (!ens.services.empty()) {
        out += "Services:\n";
        for (const FicService& s : ens.services) {
            std::string line = "  " + ServiceId(s) + "  " + (s.labelSeen ? Quoted(s.label) : std::string("(no label)"));
            for (const FicComponent& c : s.components)
                line += ", " + ComponentDescription(c)
                        + (c.mode == ComponentMode::PacketData ? ", service component "
                                                               : ", sub-channel ")
                        + std::to_string(c.subchannel) + (c.primary ? "" : " (secondary)");
            out += line + "\n";
        }
    }
    out += "Sync: " + Plural(e.syncLosses, "loss", "losses") + ", " + Plural(e.resyncs, "re-sync", "re-syncs")
           + ", " + Plural(e.droppedBytes, "byte", "bytes") + " dropped; frame sync word errors "
           + std::to_string(e.syncWordErrors) + "\n";
    out += "Frames with ERR not 0xFF: " + std::to_string(e.errFrames) + "\n";
    out += "FCT jumps: " + std::to_string(e.fctJumps) + " (" + Plural(e.missingFrames, "frame", "frames")
           + " missing); FP jumps: " + std::to_string(e.fpJumps) + "\n";
    out += "CRC failures: header " + std::to_string(e.headerCrcFailures) + ", main stream "
           + std::to_string(e.mstCrcFailures) + ", FIB " + std::to_string(e.fibCrcFailures) + "\n";
    if (e.configChanges)
        out += "Stream configuration changes: " + std::to_string(e.configChanges) + "\n";
    if (e.trailingBytes) {
        if (e.endsInSync)
            out += Printf("End: a partial frame of %" PRIu64 " bytes at offset %" PRIu64 "\n", e.trailingBytes,
                          e.trailingOffset);
        else
            out += Printf("End: no sync from offset %" PRIu64 " to the end (%" PRIu64 " bytes)\n", e.trailingOffset,
                          e.trailingBytes);
    }
    if (!e.events.empty()) {
        out += "Events:\n";
        for (size_t i = 0; i < e.events.size() && i < kTextEvents; ++i)
            out += Printf("  offset %" PRIu64 ": ", e.events[i].offset) + EventText(e.events[i]) + "\n";
        const uint64_t more = e.events.size() > kTextEvents ? e.events.size() - kTextEvents + e.eventsNotListed
                                                            : e.eventsNotListed;
        if (more)
            out += "  ... and " + Plural(more, "more event", "more events") + "\n";
    }
}

void AppendCountingText(const CountReport& c, std::string& out)
{
    out += Printf("Data: the simulated card's counting words of stream %c (0x%08X + k)\n", c.stream, c.base);
    out += "Words: " + std::to_string(c.words) + " (" + FormatDuration(DataSeconds(4 * c.words))
           + " at the line rate)\n";
    if (!c.defects.empty())
        out += "First defect: " + DefectText(c.defects.front()) + "\n";
    out += "Gaps: " + std::to_string(c.gaps) + " (" + Plural(c.missingWords, "word", "words")
           + " missing), repeats: " + std::to_string(c.repeats) + ", foreign words: "
           + std::to_string(c.foreignWords) + "\n";
    if (c.trailingBytes)
        out += "End: a partial word of " + Plural(c.trailingBytes, "byte", "bytes") + "\n";
}

void WriteEtiJson(CJsonWriter& j, const EtiReport& e)
{
    j.BeginObject();
    j.Key("firstFrameOffset").Number(e.firstFrameOffset);
    j.Key("bitForm").String(BitFormKey(e.form));
    j.Key("frames").Number(e.frames);
    j.Key("seconds").Number(e.frames * kEtiFrameSeconds, 3);
    j.Key("syncLosses").Number(e.syncLosses);
    j.Key("resyncs").Number(e.resyncs);
    j.Key("droppedBytes").Number(e.droppedBytes);
    j.Key("syncWordErrors").Number(e.syncWordErrors);
    j.Key("errFrames").Number(e.errFrames);
    j.Key("fctJumps").Number(e.fctJumps);
    j.Key("missingFrames").Number(e.missingFrames);
    j.Key("fpJumps").Number(e.fpJumps);
    j.Key("crcFailures").BeginObject();
    j.Key("header").Number(e.headerCrcFailures);
    j.Key("mainStream").Number(e.mstCrcFailures);
    j.Key("fib").Number(e.fibCrcFailures);
    j.EndObject();
    j.Key("configChanges").Number(e.configChanges);
    if (e.mode)
        j.Key("mode").String(EtiModeName(e.mode));
    else
        j.Key("mode").Null();
    j.Key("subchannels").BeginArray();
    for (const SubchannelRow& row : SubchannelRows(e)) {
        j.BeginObject();
        j.Key("scid").Number(row.scid);
        j.Key("startAddress").Number(row.start);
        j.Key("protection").String(row.protection);
        if (row.size)
            j.Key("size").Number(row.size);
        else
            j.Key("size").Null();
        j.Key("bitRate").Number(row.bitRate);
        j.EndObject();
    }
    j.EndArray();
    const EnsembleInfo& ens = e.ensemble;
    j.Key("ensemble").BeginObject();
    if (ens.eidSeen)
        j.Key("id").String(Hex16(ens.eid));
    else
        j.Key("id").Null();
    if (ens.labelSeen)
        j.Key("label").String(ens.label);
    else
        j.Key("label").Null();
    j.EndObject();
    j.Key("services").BeginArray();
    for (const FicService& s : ens.services) {
        j.BeginObject();
        j.Key("sid").String(ServiceId(s));
        if (s.labelSeen)
            j.Key("label").String(s.label);
        else
            j.Key("label").Null();
        j.Key("components").BeginArray();
        for (const FicComponent& c : s.components) {
            j.BeginObject();
            j.Key("kind").String(ComponentDescription(c));
            j.Key(c.mode == ComponentMode::PacketData ? "serviceComponent" : "subchannel").Number(c.subchannel);
            j.Key("primary").Bool(c.primary);
            j.EndObject();
        }
        j.EndArray();
        j.EndObject();
    }
    j.EndArray();
    j.Key("end").BeginObject();
    j.Key("trailingBytes").Number(e.trailingBytes);
    j.Key("offset").Number(e.trailingOffset);
    j.Key("inSync").Bool(e.endsInSync);
    j.EndObject();
    j.Key("events").BeginArray();
    for (const EtiEvent& ev : e.events) {
        j.BeginObject();
        j.Key("offset").Number(ev.offset);
        j.Key("kind").String(EventKey(ev.kind));
        j.Key("text").String(EventText(ev));
        j.EndObject();
    }
    j.EndArray();
    j.Key("eventsNotListed").Number(e.eventsNotListed);
    j.EndObject();
}

void WriteCountingJson(CJsonWriter& j, const CountReport& c)
{
    j.BeginObject();
    j.Key("stream").String(std::string(1, c.stream));
    j.Key("words").Number(c.words);
    j.Key("seconds").Number(DataSeconds(4 * c.words), 3);
    j.Key("gaps").Number(c.gaps);
    j.Key("missingWords").Number(c.missingWords);
    j.Key("repeats").Number(c.repeats);
    j.Key("foreignWords").Number(c.foreignWords);
    j.Key("trailingBytes").Number(c.trailingBytes);
    j.Key("defects").BeginArray();
    for (const CountDefect& d : c.defects) {
        j.BeginObject();
        j.Key("kind").String(DefectKey(d.kind));
        j.Key("offset").Number(d.offset);
        j.Key("word").String(Printf("0x%08X", d.word));
        j.Key("expected").String(Printf("0x%08X", d.expected));
        if (d.kind == CountDefectKind::Gap)
            j.Key("missingWords").Number(d.missing);
        j.EndObject();
    }
    j.EndArray();
    j.Key("defectsNotListed").Number(c.defectsNotListed);
    j.EndObject();
}

} // namespace

std::string FormatFileTime(uint64_t fileTime)
{
    const plat::LocalTime t = plat::FileTimeToLocalTime(fileTime);
    return Printf("%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day, t.hour, t.minute, t.second,
                  t.millisecond);
}

std::string FormatIsoTime(uint64_t fileTime)
{
    const plat::LocalTime t = plat::FileTimeToLocalTime(fileTime);
    std::string text = Printf("%04u-%02u-%02uT%02u:%02u:%02u.%03u", t.year, t.month, t.day, t.hour, t.minute,
                              t.second, t.millisecond);
    // The zone's offset at that moment (summer or winter time).
    struct tm fields {};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    fields.tm_isdst = -1;
    const time_t when = mktime(&fields);
    struct tm local {};
    if (when == static_cast<time_t>(-1) || localtime_r(&when, &local) == nullptr)
        return text;
    const long offset = local.tm_gmtoff / 60;
    return text + Printf("%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
}

std::string FormatDuration(double seconds)
{
    std::string text = Printf("%.3f s", seconds);
    if (seconds >= 3600) {
        const uint64_t ms = static_cast<uint64_t>(seconds * 1000 + 0.5);
        text += Printf(" (%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64 ")", ms / 3600000, ms / 60000 % 60,
                       ms / 1000 % 60, ms % 1000);
    }
    return text;
}

std::string FormatInfo(const std::string& path, const RecordingInfo& info)
{
    const record::RecordingHeader& h = info.header;
    const bool finished = h.state == record::HeaderState::Finished;
    std::string out = path + ": stream recording, "
                      + (finished ? std::string("finished")
                                  : std::string("unfinished (no closing fields: bytes 32-35 hold 0x20)"))
                      + "\n";
    out += "  start time     " + FormatFileTime(h.startTime) + " (local)\n";
    if (finished) {
        out += "  closing time   " + FormatFileTime(h.closingTime) + " (local)";
        if (h.closingTime >= h.startTime)
            out += ", " + FormatDuration((h.closingTime - h.startTime) / 1e7) + " after the start";
        out += "\n";
    } else {
        out += "  closing time   none\n";
    }
    const uint64_t data = info.fileSize - record::kHeaderSize;
    out += "  data           " + Plural(data, "byte", "bytes") + " from offset 1024, "
           + FormatDuration(DataSeconds(data)) + " at 2.048 Mbit/s";
    if (data % 4)
        out += " (not a whole number of 32-bit words)";
    out += "\n";
    if (finished)
        out += Printf("  status fields  rec_file_status1 %u, signalling_timeslot1 %u, idle_code_mask 0x%02X, "
                      "last_byte1 %" PRIu64 "\n",
                      h.recFileStatus, h.signallingTimeslot, h.idleCodeMask, h.lastByte);
    else
        out += "  status fields  not written\n";
    return out;
}

namespace {

void WriteInfoJson(CJsonWriter& j, const std::string& path, const RecordingInfo& info)
{
    const record::RecordingHeader& h = info.header;
    j.BeginObject();
    j.Key("file").String(path);
    j.Key("size").Number(info.fileSize);
    j.Key("state").String(HeaderStateName(h.state));
    if (h.state == record::HeaderState::NotARecording) {
        j.Key("reason").String(h.reason);
        j.EndObject();
        return;
    }
    const bool finished = h.state == record::HeaderState::Finished;
    j.Key("startTime").String(FormatIsoTime(h.startTime));
    if (finished)
        j.Key("closingTime").String(FormatIsoTime(h.closingTime));
    else
        j.Key("closingTime").Null();
    if (finished && h.closingTime >= h.startTime)
        j.Key("seconds").Number((h.closingTime - h.startTime) / 1e7, 3);
    else
        j.Key("seconds").Null();
    const uint64_t data = info.fileSize - record::kHeaderSize;
    j.Key("dataOffset").Number(record::kHeaderSize);
    j.Key("dataBytes").Number(data);
    j.Key("dataSeconds").Number(DataSeconds(data), 3);
    if (finished) {
        j.Key("status").BeginObject();
        j.Key("recFileStatus").Number(h.recFileStatus);
        j.Key("signallingTimeslot").Number(h.signallingTimeslot);
        j.Key("idleCodeMask").String(Printf("0x%02X", h.idleCodeMask));
        j.Key("lastByte").Number(h.lastByte);
        j.EndObject();
    } else {
        j.Key("status").Null();
    }
    j.EndObject();
}

} // namespace

std::string FormatInfoJson(const std::vector<std::pair<std::string, RecordingInfo>>& files)
{
    CJsonWriter j;
    j.BeginArray();
    for (const auto& [path, info] : files)
        WriteInfoJson(j, path, info);
    j.EndArray();
    return j.Text();
}

std::vector<SubchannelRow> SubchannelRows(const EtiReport& report)
{
    std::vector<SubchannelRow> rows;
    for (const EtiStream& s : report.streams) {
        SubchannelRow row;
        row.scid = s.scid;
        row.start = s.sad;
        row.bitRate = EtiStreamBitRate(s.stl);
        Protection protection = ProtectionFromTpl(s.tpl);
        row.size = SubchannelSize(protection, row.bitRate);
        for (const FicSubchannel& f : report.ensemble.subchannels)
            if (f.id == s.scid) {
                protection = f.protection;
                row.size = f.size;
            }
        row.protection = ProtectionName(protection);
        rows.push_back(row);
    }
    return rows;
}

std::string DefectSummary(const CheckReport& r)
{
    std::vector<std::string> parts;
    auto add = [&parts](uint64_t n, const char* one, const char* many) {
        if (n)
            parts.push_back(Plural(n, one, many));
    };
    if (r.kind == DataKind::Empty)
        parts.push_back("no data");
    if (r.kind == DataKind::Unknown)
        parts.push_back("neither ETI(NI) frames nor counting words found");
    if (r.kind == DataKind::Eti) {
        const EtiReport& e = r.eti;
        add(e.syncLosses, "sync loss", "sync losses");
        add(e.syncWordErrors, "frame sync word error", "frame sync word errors");
        add(e.errFrames, "frame with ERR not 0xFF", "frames with ERR not 0xFF");
        add(e.fctJumps, "FCT jump", "FCT jumps");
        add(e.fpJumps, "FP jump", "FP jumps");
        add(e.headerCrcFailures, "header CRC failure", "header CRC failures");
        add(e.mstCrcFailures, "main stream CRC failure", "main stream CRC failures");
        add(e.fibCrcFailures, "FIB CRC failure", "FIB CRC failures");
        if (r.CountDiffers())
            parts.push_back("a frame count of " + std::to_string(r.statedFrames) + " where "
                            + Plural(e.frames, "frame was", "frames were") + " found");
    }
    if (r.kind == DataKind::CountingWords) {
        add(r.counting.gaps, "gap", "gaps");
        add(r.counting.repeats, "repeat", "repeats");
        add(r.counting.foreignWords, "foreign word", "foreign words");
    }
    std::string text;
    for (const std::string& p : parts)
        text += (text.empty() ? "" : ", ") + p;
    return text;
}

std::string FormatCheckText(const CheckReport& r)
{
    std::string out = FileLine(r) + "\n";
    switch (r.kind) {
    case DataKind::Empty: out += "Data: none\n"; break;
    case DataKind::Unknown:
        out += "Data: " + Plural(r.dataBytes, "byte", "bytes")
               + ", neither ETI(NI) frames (in any bit form, at any offset) nor counting words\n";
        break;
    case DataKind::Eti:
        AppendEtiText(r.eti, out);
        if (r.CountDiffers())
            out += "Frame count: the file states " + std::to_string(r.statedFrames) + ", "
                   + Plural(r.eti.frames, "frame", "frames") + " found\n";
        break;
    case DataKind::CountingWords: AppendCountingText(r.counting, out); break;
    }
    if (r.kind == DataKind::Empty)
        out += "Result: empty (no data to check)\n";
    else
        out += r.Whole() ? "Result: whole\n" : "Result: not whole (" + DefectSummary(r) + ")\n";
    return out;
}

std::string FormatCheckJson(const CheckReport& r)
{
    CJsonWriter j;
    j.BeginObject();
    j.Key("file").String(r.file);
    j.Key("size").Number(r.fileSize);
    if (r.recording) {
        j.Key("recording").BeginObject();
        j.Key("state").String(HeaderStateName(r.header.state));
        j.Key("startTime").String(FormatIsoTime(r.header.startTime));
        if (r.header.state == record::HeaderState::Finished)
            j.Key("closingTime").String(FormatIsoTime(r.header.closingTime));
        else
            j.Key("closingTime").Null();
        j.EndObject();
    } else {
        j.Key("recording").Null();
    }
    j.Key("dataOffset").Number(r.dataOffset);
    if (r.etiFile)
        j.Key("etiFileForm").String(EtiFileFormName(r.etiFileForm));
    if (r.countStated)
        j.Key("statedFrames").Number(r.statedFrames);
    j.Key("dataBytes").Number(r.dataBytes);
    j.Key("kind").String(KindKey(r.kind));
    j.Key("whole").Bool(r.Whole());
    j.Key("defects").String(DefectSummary(r));
    if (r.kind == DataKind::Eti) {
        j.Key("eti");
        WriteEtiJson(j, r.eti);
    }
    if (r.kind == DataKind::CountingWords) {
        j.Key("counting");
        WriteCountingJson(j, r.counting);
    }
    j.EndObject();
    return j.Text();
}

} // namespace dab
