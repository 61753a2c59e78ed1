#include "dab/recordingfile.h"

#include "dab/atomicfile.h"
#include "dab/countingwords.h"
#include "dab/datachecker.h"
#include "dab/etichecker.h"
#include "dab/etiscanner.h"
#include "dab/filereader.h"
#include "platform/filetime.h"

#include <algorithm>
#include <vector>

namespace dab {

namespace {

constexpr uint64_t kFileTimeUnitsPerFrame = 240000;   // 24 ms in 100 ns units

// Opens a file and tells where its data starts: after the header of a
// recording, else at 0.
bool OpenData(CFileReader& reader, const std::string& path, record::RecordingHeader* header,
              FileError* error, const std::atomic<bool>* cancel)
{
    if (!reader.Open(path, error))
        return false;
    reader.SetCancelFlag(cancel);
    *header = record::ParseRecordingHeader(reader.Head().data(), reader.Head().size());
    reader.Start(header->state == record::HeaderState::NotARecording ? 0 : record::kHeaderSize);
    return true;
}

// Writes the frames the scanner finds.
class CExportSink : public IEtiScanSink {
public:
    CExportSink(CEtiFileWriter& writer, ExportResult& result) : m_writer(writer), m_result(result) {}

    void OnSyncFound(uint64_t offset, BitForm form, uint64_t skipped, bool first) override
    {
        if (first) {
            m_result.firstFrameOffset = offset;
            m_result.form = form;
        } else {
            m_result.droppedBytes += skipped;
        }
    }
    void OnFrame(const EtiScanFrame& frame) override
    {
        ++m_result.frames;
        m_writer.WriteFrame(frame.bytes);
    }
    void OnSyncLost(uint64_t) override { ++m_result.syncLosses; }

private:
    CEtiFileWriter& m_writer;
    ExportResult& m_result;
};

// The frames of a streamed or framed ETI file, read from their records,
// handed on as the scanner hands on the frames it finds.
class CRecordFrames : public CEtiFileReader::ISink {
public:
    explicit CRecordFrames(IEtiScanSink& sink) : m_sink(sink) {}

    bool OnFrame(const uint8_t* frame, uint64_t offset) override
    {
        if (m_bFirst) {
            m_sink.OnSyncFound(offset, BitForm::Normal, offset, true);
            m_bFirst = false;
        }
        EtiScanFrame f;
        f.offset = offset;
        f.bytes = frame;
        f.header = &m_header;
        f.syncOk = IsFsync(ReadBigEndian24(frame + 1));
        f.headerOk = ParseEtiHeader(frame, &m_header) && EtiHeaderCrcOk(frame, m_header);
        m_sink.OnFrame(f);
        return true;
    }

private:
    IEtiScanSink& m_sink;
    EtiHeader m_header;
    bool m_bFirst = true;
};

// Whether a plain file is an ETI file whose frames are in records.
bool RecordForm(const std::vector<uint8_t>& head, EtiFileForm* form)
{
    return DetectEtiFileForm(head.data(), head.size(), form) && *form != EtiFileForm::Raw;
}

// Writes the frames of an ETI file as a recording's data.
class CImportSink : public CEtiFileReader::ISink {
public:
    CImportSink(CAtomicFile& file, ImportResult& result) : m_file(file), m_result(result) {}

    bool OnFrame(const uint8_t* frame, uint64_t) override
    {
        if (!IsFsync(ReadBigEndian24(frame + 1)))
            ++m_result.framesWithoutSync;
        return m_file.Write(frame, kEtiFrameSize);
    }

private:
    CAtomicFile& m_file;
    ImportResult& m_result;
};

} // namespace

bool ReadRecordingInfo(const std::string& path, RecordingInfo* info, FileError* error)
{
    CFileReader reader;
    if (!reader.Open(path, error))
        return false;
    info->fileSize = reader.Size();
    info->header = record::ParseRecordingHeader(reader.Head().data(), reader.Head().size());
    return true;
}

bool CheckFile(const std::string& path, CheckReport* report, FileError* error, const std::atomic<bool>* cancel)
{
    CFileReader reader;
    if (!OpenData(reader, path, &report->header, error, cancel))
        return false;
    report->file = path;
    report->fileSize = reader.Size();
    report->recording = report->header.state != record::HeaderState::NotARecording;
    report->dataOffset = report->recording ? record::kHeaderSize : 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!report->recording && RecordForm(reader.Head(), &report->etiFileForm)) {
        report->etiFile = true;
        CEtiChecker checker(report->eti);
        CRecordFrames frames(checker);
        CEtiFileReader records(report->etiFileForm, frames);
        while (reader.Next(&data, &length)) {
            report->dataBytes += length;
            if (!records.Feed(data, length))
                break;
        }
        if (reader.Failed(error))
            return false;
        records.Finish();
        if (!records.Error().empty()) {
            // A record that cannot hold a frame: the file's frames end there.
            checker.OnSyncLost(records.Offset());
            checker.Finish(report->fileSize - records.Offset(), records.Offset());
            report->eti.endsInSync = false;
        } else {
            checker.Finish(records.TrailingBytes(), report->fileSize - records.TrailingBytes());
        }
        report->kind = report->eti.found ? DataKind::Eti : DataKind::Unknown;
        return true;
    }
    CDataChecker checker(*report);
    while (reader.Next(&data, &length))
        checker.Feed(data, length);
    if (reader.Failed(error))
        return false;
    checker.Finish();
    return true;
}

bool ExportEti(const std::string& input, const std::string& output, EtiFileForm form, ExportResult* result,
               FileError* error, const std::atomic<bool>* cancel)
{
    CFileReader reader;
    record::RecordingHeader header;
    if (!OpenData(reader, input, &header, error, cancel))
        return false;
    result->recording = header.state != record::HeaderState::NotARecording;
    result->dataOffset = result->recording ? record::kHeaderSize : 0;

    CAtomicFile file;
    if (!file.Create(output, error))
        return false;
    CEtiFileWriter writer(file, form);
    writer.Begin();
    CExportSink sink(writer, *result);
    const uint8_t* data = nullptr;
    size_t length = 0;
    EtiFileForm inputForm;
    if (!result->recording && RecordForm(reader.Head(), &inputForm)) {
        // An ETI file in another form: its frames, from their records.
        CRecordFrames frames(sink);
        CEtiFileReader records(inputForm, frames);
        while (reader.Next(&data, &length))
            if (!records.Feed(data, length))
                break;
        if (reader.Failed(error))
            return false;
        if (!records.Error().empty()) {
            *error = {input, records.Error()};
            return false;
        }
        records.Finish();
        result->trailingBytes = records.TrailingBytes();
        writer.Finish();
        return file.Commit(error);
    }
    CEtiScanner scanner(sink, result->dataOffset);
    std::vector<uint8_t> head;   // the start of the data, to say what it is if not ETI
    while (reader.Next(&data, &length)) {
        if (head.size() < CDataChecker::kDetectBytes)
            head.insert(head.end(), data, data + std::min(length, CDataChecker::kDetectBytes - head.size()));
        scanner.Feed(data, length);
    }
    if (reader.Failed(error))
        return false;
    scanner.Finish();
    result->trailingBytes = scanner.TrailingBytes();
    if (!scanner.EverInSync()) {
        std::string reason = "no ETI(NI) frames found";
        if (DetectCountingWords(head.data(), head.size()) != 0)
            reason += " (the data is the simulated card's counting words)";
        *error = {input, reason};
        return false;
    }
    writer.Finish();
    return file.Commit(error);
}

bool ImportEti(const std::string& input, const std::string& output, ImportResult* result, FileError* error,
               const std::atomic<bool>* cancel)
{
    CFileReader reader;
    if (!reader.Open(input, error))
        return false;
    reader.SetCancelFlag(cancel);
    const std::vector<uint8_t>& head = reader.Head();
    if (record::ParseRecordingHeader(head.data(), head.size()).state != record::HeaderState::NotARecording) {
        *error = {input, "already a recording"};
        return false;
    }
    if (!DetectEtiFileForm(head.data(), head.size(), &result->form)) {
        *error = {input, "not an ETI(NI) file (no frame sync where a raw, streamed or framed file has one)"};
        return false;
    }
    reader.Start(0);

    CAtomicFile file;
    if (!file.Create(output, error))
        return false;
    // The start fields go first, as in a recording; the times are known at the end.
    std::vector<uint8_t> recordHeader(record::kHeaderSize);
    record::FormatStartFields(recordHeader.data(), plat::LocalFileTimeNow());
    file.Write(recordHeader.data(), recordHeader.size());

    CImportSink sink(file, *result);
    CEtiFileReader etiReader(result->form, sink);
    const uint8_t* data = nullptr;
    size_t length = 0;
    while (reader.Next(&data, &length))
        if (!etiReader.Feed(data, length))
            break;
    if (reader.Failed(error))
        return false;
    if (!etiReader.Error().empty() && etiReader.Error() != "stopped") {
        *error = {input, etiReader.Error()};
        return false;
    }
    etiReader.Finish();
    result->frames = etiReader.Frames();
    if (result->frames == 0) {
        *error = {input, "not an ETI(NI) file (no whole frame)"};
        return false;
    }
    result->trailingBytes = etiReader.TrailingBytes();
    result->statedFrames = etiReader.StatedFrames();
    result->countDiffers = etiReader.HasStatedFrames() && etiReader.StatedFrames() != etiReader.Frames();

    result->closingTime = plat::LocalFileTimeNow();
    const uint64_t lasts = result->frames * kFileTimeUnitsPerFrame;
    result->startTime = result->closingTime > lasts ? result->closingTime - lasts : result->closingTime;
    record::FormatStartFields(recordHeader.data(), result->startTime);
    record::FormatClosingFields(recordHeader.data(), result->closingTime);
    file.WriteAt(0, recordHeader.data(), recordHeader.size());
    return file.Commit(error);
}

} // namespace dab
