// Fuzz target: what vorntool reads, a file of any content taken as a
// recording (StreamA.vrn) or an ETI file: the header's fields, the check of
// the data (ETI(NI) at any offset and bit form, the ETI file forms, the FIC
// and its labels, the counting words) and both forms of the report. The
// input becomes the file's bytes; the reads must end with a report or an
// error, and the JSON report must parse as JSON whatever labels or bytes
// the file carries.
#include "dab/checkreport.h"
#include "dab/recordingfile.h"
#include "dab/reportformat.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string g_path;

[[noreturn]] void Abort(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "recording check fuzz: %s %s\n", what, detail.c_str());
    std::abort();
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
