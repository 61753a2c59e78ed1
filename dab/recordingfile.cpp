#include "dab/recordingfile.h"

#include "dab/atomicfile.h"
#include "dab/countingwords.h"
#include "dab/datachecker.h"
#include "dab/etichecker.h"
#include "dab/etiscanner.h"
#include "dab/filereader.h"
#include "dab/framenotes.h"
#include "platform/filetime.h"

#include <algorithm>
#include <vector>

namespace dab {

namespace {

constexpr uint64_t kFileTimeUnitsPerFrame = 240000;   // 24 ms in 100 ns units

// Opens a file and tells where its data starts: after the header of a
// recording, else at 0. chunkWork, if any, is done on each chunk read ahead.
bool OpenData(CFileReader& reader, const std::string& path, record::RecordingHeader* header,
              FileError* error, const FileWork& work, IChunkWork* chunkWork = nullptr)
{
    if (!reader.Open(path, error))
        return false;
    reader.SetCancelFlag(work.cancel);
    *header = record::ParseRecordingHeader(reader.Head().data(), reader.Head().size());
    reader.Start(header->state == record::HeaderState::NotARecording ? 0 : record::kHeaderSize, chunkWork);
    return true;
}

// The reader's next chunk, with the progress told after it.
class CChunks {
public:
    CChunks(CFileReader& reader, const FileWork& work) : m_reader(reader), m_work(work) {}

    bool Next(const uint8_t** data, size_t* length, int* slot = nullptr)
    {
        if (!m_reader.Next(data, length, slot))
            return false;
        m_work.Report(m_reader.Position(), m_reader.SizeKnown() ? m_reader.Size() : 0);
        return true;
    }

private:
    CFileReader& m_reader;
    const FileWork& m_work;
};

// Writes the frames the scanner finds.
class CExportSink : public IEtiScanSink {
public:
    CExportSink(CEtiFileWriter& writer, ExportResult& result) : m_writer(writer), m_result(result) {}

    void OnSyncFound(uint64_t offset, BitForm form, uint64_t skipped, bool first) override
    {
        if (first) {
            m_result.firstFrameOffset = offset;
            m_result.form = form;
        }
        // Before the first frame only a damaged first record is dropped.
        if (!first || m_result.syncLosses != 0)
            m_result.droppedBytes += skipped;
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
// handed on as the scanner hands on the frames it finds; a damaged record
// is a sync loss, the next record found a re-sync.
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
    void OnRecordsLost(uint64_t offset) override { m_sink.OnSyncLost(offset); }
    void OnRecordsFound(uint64_t offset, uint64_t skipped) override
    {
        m_sink.OnSyncFound(offset, BitForm::Normal, skipped, m_bFirst);
        m_bFirst = false;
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

// Feeds the records of an ETI file to a reader, to the end or until the
// output fails.
void ReadRecords(CChunks& chunks, CEtiFileReader& records, const CAtomicFile* output)
{
    const uint8_t* data = nullptr;
    size_t length = 0;
    while ((output == nullptr || output->Good()) && chunks.Next(&data, &length))
        if (!records.Feed(data, length))
            return;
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
    void OnRecordsLost(uint64_t) override { ++m_result.damagedRecords; }
    void OnRecordsFound(uint64_t, uint64_t skipped) override { m_result.droppedBytes += skipped; }

private:
    CAtomicFile& m_file;
    ImportResult& m_result;
};

} // namespace

bool ReadRecordingInfo(const std::string& path, RecordingInfo* info, FileError* error, const FileWork& work)
{
    CFileReader reader;
    if (!reader.Open(path, error))
        return false;
    reader.SetCancelFlag(work.cancel);
    info->header = record::ParseRecordingHeader(reader.Head().data(), reader.Head().size());
    if (!reader.SizeKnown()) {
        reader.Start(reader.Head().size());
        CChunks chunks(reader, work);
        const uint8_t* data = nullptr;
        size_t length = 0;
        while (chunks.Next(&data, &length)) {
        }
        if (reader.Failed(error))
            return false;
    }
    info->fileSize = reader.Size();
    return true;
}

bool CheckFile(const std::string& path, CheckReport* report, FileError* error, const FileWork& work)
{
    // The threads that read ahead note the frames of their chunks once the
    // data is known to be searched for frames (before the reader, which
    // they outlive).
    CChunkFrameNotes notes;
    CFileReader reader;
    if (!OpenData(reader, path, &report->header, error, work, &notes))
        return false;
    report->file = path;
    report->recording = report->header.state != record::HeaderState::NotARecording;
    report->dataOffset = report->recording ? record::kHeaderSize : 0;
    CChunks chunks(reader, work);
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!report->recording && RecordForm(reader.Head(), &report->etiFileForm)) {
        report->etiFile = true;
        CEtiChecker checker(report->eti);
        CRecordFrames frames(checker);
        CEtiFileReader records(report->etiFileForm, frames);
        ReadRecords(chunks, records, nullptr);
        if (reader.Failed(error))
            return false;
        records.Finish();
        checker.Finish(records.TrailingBytes(), records.TrailingOffset(), records.InSync());
        report->fileSize = reader.Size();
        report->dataBytes = report->fileSize;
        report->countStated = records.HasStatedFrames();
        report->statedFrames = records.StatedFrames();
        report->kind = report->eti.found ? DataKind::Eti : DataKind::Unknown;
        return true;
    }
    CDataChecker checker(*report);
    int slot = -1;
    while (chunks.Next(&data, &length, &slot)) {
        checker.Feed(data, length, notes.Notes(slot));
        if (checker.SearchesFrames())
            notes.SwitchOn();
    }
    if (reader.Failed(error))
        return false;
    checker.Finish();
    report->fileSize = reader.Size();
    return true;
}

bool ExportEti(const std::string& input, const std::string& output, EtiFileForm form, ExportResult* result,
               FileError* error, const FileWork& work)
{
    CFileReader reader;
    record::RecordingHeader header;
    if (!OpenData(reader, input, &header, error, work))
        return false;
    result->recording = header.state != record::HeaderState::NotARecording;
    result->dataOffset = result->recording ? record::kHeaderSize : 0;

    CAtomicFile file;
    if (!file.Create(output, error, {reader.Identity(), form == EtiFileForm::Framed}))
        return false;
    CEtiFileWriter writer(file, form);
    writer.Begin();
    CExportSink sink(writer, *result);
    CChunks chunks(reader, work);
    const uint8_t* data = nullptr;
    size_t length = 0;
    EtiFileForm inputForm;
    if (!result->recording && RecordForm(reader.Head(), &inputForm)) {
        // An ETI file in another form: its frames, from their records.
        CRecordFrames frames(sink);
        CEtiFileReader records(inputForm, frames);
        ReadRecords(chunks, records, &file);
        if (reader.Failed(error))
            return false;
        records.Finish();
        result->trailingBytes = records.InSync() ? records.TrailingBytes() : 0;
        result->droppedBytes += records.InSync() ? 0 : records.TrailingBytes();
        result->damagedRecords = records.Losses();
        result->statedFrames = records.StatedFrames();
        result->countDiffers = records.CountDiffers();
        if (result->frames == 0) {
            *error = {input, "no whole ETI(NI) frame in its records"};
            return false;
        }
        writer.Finish();
        return file.Commit(error);
    }
    CEtiScanner scanner(sink, result->dataOffset);
    std::vector<uint8_t> head;   // the start of the data, to say what it is if not ETI
    while (file.Good() && chunks.Next(&data, &length)) {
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
        if (reader.Size() == result->dataOffset)
            reason = result->recording ? "empty: no data after the header" : "empty: not a byte of data";
        if (DetectCountingWords(head.data(), head.size()) != 0)
            reason += " (the data is the simulated card's counting words)";
        *error = {input, reason};
        return false;
    }
    writer.Finish();
    return file.Commit(error);
}

bool ImportEti(const std::string& input, const std::string& output, ImportResult* result, FileError* error,
               const FileWork& work)
{
    CFileReader reader;
    if (!reader.Open(input, error))
        return false;
    reader.SetCancelFlag(work.cancel);
    const std::vector<uint8_t>& head = reader.Head();
    if (record::ParseRecordingHeader(head.data(), head.size()).state != record::HeaderState::NotARecording) {
        *error = {input, "already a recording"};
        return false;
    }
    if (head.empty()) {
        *error = {input, "empty: not a byte of an ETI file"};
        return false;
    }
    if (!DetectEtiFileForm(head.data(), head.size(), &result->form)) {
        *error = {input, "not an ETI(NI) file (no frame sync where a raw, streamed or framed file has one)"};
        return false;
    }
    reader.Start(0);

    CAtomicFile file;
    if (!file.Create(output, error, {reader.Identity(), true}))
        return false;
    // The start fields go first, as in a recording; the times are known at the end.
    std::vector<uint8_t> recordHeader(record::kHeaderSize);
    record::FormatStartFields(recordHeader.data(), plat::LocalFileTimeNow());
    file.Write(recordHeader.data(), recordHeader.size());

    CImportSink sink(file, *result);
    CEtiFileReader etiReader(result->form, sink);
    CChunks chunks(reader, work);
    ReadRecords(chunks, etiReader, &file);
    if (reader.Failed(error))
        return false;
    etiReader.Finish();
    result->frames = etiReader.Frames();
    if (result->frames == 0 && file.Good()) {
        *error = {input, "not an ETI(NI) file (no whole frame)"};
        return false;
    }
    result->trailingBytes = etiReader.InSync() ? etiReader.TrailingBytes() : 0;
    result->droppedBytes += etiReader.InSync() ? 0 : etiReader.TrailingBytes();
    result->statedFrames = etiReader.StatedFrames();
    result->countDiffers = etiReader.CountDiffers();

    result->closingTime = plat::LocalFileTimeNow();
    const uint64_t lasts = result->frames * kFileTimeUnitsPerFrame;
    result->startTime = result->closingTime > lasts ? result->closingTime - lasts : result->closingTime;
    record::FormatStartFields(recordHeader.data(), result->startTime);
    record::FormatClosingFields(recordHeader.data(), result->closingTime);
    file.WriteAt(0, recordHeader.data(), recordHeader.size());
    return file.Commit(error);
}

} // namespace dab
