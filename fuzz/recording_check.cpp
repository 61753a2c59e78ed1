// Fuzz target: what vorntool reads, a file of any content taken as a
// recording (StreamA.vrn) or an ETI file: the header's fields, the check of
// the data (ETI(NI) at any offset and bit form, the ETI file forms, the FIC
// and its labels, the counting words) and both forms of the report. The
// input becomes the file's bytes; the reads must end with a report or an
// error, and the JSON report must parse as JSON whatever labels or bytes
// the file carries.
//
// The records of the streamed and framed forms are also read straight from
// the input, whole and in chunks of a size the input picks: damaged
// records lost and found again, a damaged first record, the framed count.
// Both readings must give the same frames, and every byte must be a
// record's, skipped, or trailing.
//
// The data is also checked with each chunk's frames noted first, as the
// threads that read a large file ahead note them: the report must be the
// one of the check that reads every frame itself.
#include "dab/checkreport.h"
#include "dab/datachecker.h"
#include "dab/etifile.h"
#include "dab/framenotes.h"
#include "dab/recordingfile.h"
#include "dab/reportformat.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_path;

[[noreturn]] void Abort(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "recording check fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

// What a reading of records gave.
class CRecordTrace : public dab::CEtiFileReader::ISink {
public:
    bool OnFrame(const uint8_t* frame, uint64_t offset) override
    {
        if (!offsets.empty() && offset <= offsets.back())
            Abort("frame offsets do not grow");
        offsets.push_back(offset);
        for (size_t i = 0; i < 8; ++i)
            sum = sum * 31 + frame[i * 768];
        return true;
    }
    void OnRecordsLost(uint64_t offset) override { lost.push_back(offset); }
    void OnRecordsFound(uint64_t offset, uint64_t skipped) override { found.push_back(offset - 2 - skipped); }

    std::vector<uint64_t> offsets;
    std::vector<uint64_t> lost;
    std::vector<uint64_t> found;   // where the loss each find ends began
    uint64_t sum = 0;
};

void ReadRecords(dab::EtiFileForm form, const uint8_t* data, size_t size, size_t chunk, CRecordTrace& trace,
                 dab::CEtiFileReader& reader)
{
    for (size_t at = 0; at < size; at += chunk)
        reader.Feed(data + at, std::min(chunk, size - at));
    reader.Finish();
    if (reader.TrailingOffset() + reader.TrailingBytes() != size)
        Abort("records and trailing bytes do not cover the file", std::to_string(reader.TrailingOffset()) + " "
                                                                     + std::to_string(reader.TrailingBytes()));
    if (trace.found.size() != trace.lost.size() - (reader.InSync() ? 0 : 1))
        Abort("losses and finds do not pair");
    for (size_t i = 0; i < trace.found.size(); ++i)
        if (trace.found[i] != trace.lost[i])
            Abort("a find does not end the loss before it");
    if (reader.Frames() != trace.offsets.size()
        || (form == dab::EtiFileForm::Framed && size >= 4) != reader.HasStatedFrames())
        Abort("frame counts");
}

void FuzzRecords(const uint8_t* data, size_t size)
{
    dab::EtiFileForm detected = dab::EtiFileForm::Raw;
    (void)dab::DetectEtiFileForm(data, size, &detected);
    // 1 to 4096 bytes: a record cut anywhere, and most chunks hold several.
    const size_t chunk = size < 2 ? 1 : 1 + ((data[0] | data[1] << 8) & 0xFFF);
    for (dab::EtiFileForm form : {dab::EtiFileForm::Streamed, dab::EtiFileForm::Framed}) {
        CRecordTrace whole;
        dab::CEtiFileReader all(form, whole);
        ReadRecords(form, data, size, size == 0 ? 1 : size, whole, all);
        CRecordTrace pieces;
        dab::CEtiFileReader chunked(form, pieces);
        ReadRecords(form, data, size, chunk, pieces, chunked);
        if (whole.offsets != pieces.offsets || whole.sum != pieces.sum || whole.lost != pieces.lost
            || all.SkippedBytes() != chunked.SkippedBytes())
            Abort("the records depend on the chunks", std::to_string(chunk));
    }
}

// The data checked in chunks of a size the input picks, with the chunks'
// frames noted or not.
std::string CheckChunks(const uint8_t* data, size_t size, size_t chunk, bool noted)
{
    dab::CheckReport report;
    dab::CDataChecker checker(report);
    dab::CFrameNotes notes;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t length = std::min(chunk, size - at);
        notes.Clear();
        if (noted)
            dab::NoteFrames(data + at, length, at, notes);
        checker.Feed(data + at, length, noted ? &notes : nullptr);
    }
    checker.Finish();
    return dab::FormatCheckJson(report);
}

void FuzzNotes(const uint8_t* data, size_t size)
{
    // 6144 to 4 * 6144 + 6143 bytes: frames cut at chunk ends at any offset.
    const size_t chunk = 6144 + (size < 4 ? 0 : (data[2] | data[3] << 8) % (4 * 6144));
    if (CheckChunks(data, size, chunk, true) != CheckChunks(data, size, chunk, false))
        Abort("the noted frames change the check", std::to_string(chunk));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/vorn-recording-fuzz-XXXXXX";
    if (!mkdtemp(pattern))
        Abort("no temporary directory");
    g_path = std::string(pattern) + "/StreamA.vrn";
    static const std::string directory = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRecords(data, size);
    FuzzNotes(data, size);
    {
        std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    dab::RecordingInfo info;
    dab::FileError error;
    if (dab::ReadRecordingInfo(g_path, &info, &error)) {
        if (info.fileSize != size)
            Abort("file size", std::to_string(info.fileSize));
        (void)dab::FormatInfo(g_path, info);
    }

    dab::CheckReport report;
    if (!dab::CheckFile(g_path, &report, &error))
        return 0;
    if (report.fileSize != size || report.dataOffset > size)
        Abort("report sizes", std::to_string(report.fileSize) + " " + std::to_string(report.dataOffset));
    (void)dab::FormatCheckText(report);
    (void)dab::DefectSummary(report);
    const std::string json = dab::FormatCheckJson(report);
    QJsonParseError parse{};
    QJsonDocument::fromJson(QByteArray::fromStdString(json), &parse);
    if (parse.error != QJsonParseError::NoError)
        Abort("JSON report does not parse:", parse.errorString().toStdString() + "\n" + json);
    return 0;
}
