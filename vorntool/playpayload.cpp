/*
 * Works out which bytes of a file are worth playing. FindPayload opens the file and looks at its
 * head: a streamed or framed ETI file goes to ConvertToRaw, which writes its frames to a temporary
 * file, and anything else is scanned from its data start to its end. CFrameSpan collects the
 * scan's result as one range, and without frames the range is the whole data. The caller gets a
 * path with a range and, for a temporary file, the duty to remove it.
 */
#include "vorntool/playpayload.h"

#include "dab/eti.h"
#include "dab/etifile.h"
#include "dab/etiscanner.h"
#include "dab/filereader.h"
#include "record/recordheader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace vorntool {

namespace {

// The first frame's start and the last one's end in a stream of bytes.
class CFrameSpan : public dab::IEtiScanSink {
public:
    void OnSyncFound(uint64_t offset, dab::BitForm, uint64_t, bool first) override
    {
        // Only the first sync sets the start; finding sync again after a loss must not move it
        // forward.
        if (first)
            m_first = offset;
    }
    void OnFrame(const dab::EtiScanFrame& frame) override
    {
        ++m_frames;
        // Each frame moves the end on, so after the scan it stands behind the last whole frame and
        // a cut-off frame at the file's end stays out.
        m_end = frame.offset + dab::kEtiFrameSize;
    }
    void OnSyncLost(uint64_t) override {}

    uint64_t m_first = 0;
    uint64_t m_end = 0;
    uint64_t m_frames = 0;
};

// The frames of a streamed or framed file as raw frames into a file; after
// a damaged record, those from the next record found on.
class CRawFrames : public dab::CEtiFileReader::ISink {
public:
    explicit CRawFrames(int fd) : m_fd(fd) {}
    bool OnFrame(const uint8_t* frame, uint64_t) override
    {
        // write may take fewer bytes than asked for, so it is repeated from where it stopped until
        // the frame is complete; a signal in between (EINTR) is no error.
        size_t done = 0;
        while (done < dab::kEtiFrameSize) {
            const ssize_t n = ::write(m_fd, frame + done, dab::kEtiFrameSize - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = std::strerror(errno);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        // Counted only once fully written, because the payload's length is computed from this
        // count.
        ++m_frames;
        return true;
    }
    void OnRecordsLost(uint64_t) override {}
    void OnRecordsFound(uint64_t, uint64_t) override {}
    int m_fd;
    uint64_t m_frames = 0;
    std::string m_error;
};

bool ConvertToRaw(dab::CFileReader& reader, dab::EtiFileForm form, PlayPayload* payload, std::string* error)
{
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/vorntool-play-XXXXXX";
    // mkstemp replaces the X's in name itself, so from here on name is the real path of the new
    // file.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        *error = "no temporary file for its frames: " + std::string(std::strerror(errno));
        return false;
    }
    CRawFrames frames(fd);
    dab::CEtiFileReader records(form, frames);
    const uint8_t* data = nullptr;
    size_t length = 0;
    reader.Start(0);
    while (reader.Next(&data, &length) && records.Feed(data, length)) {
    }
    records.Finish();
    ::close(fd);
    dab::FileError failed;
    // A file without a single frame is refused like a read or write error, and the temporary file
    // is removed here because payload does not name it yet.
    if (reader.Failed(&failed) || !frames.m_error.empty() || frames.m_frames == 0) {
        ::unlink(name.c_str());
        *error = !frames.m_error.empty() ? frames.m_error : !failed.reason.empty() ? failed.reason : "no frame in it";
        return false;
    }
    payload->path = name;
    // Passes the removal of the file on to the caller.
    payload->temporary = true;
    payload->start = 0;
    payload->end = frames.m_frames * dab::kEtiFrameSize;
    payload->what = std::to_string(frames.m_frames) + " ETI(NI) frames of a " + dab::EtiFileFormName(form) + " ETI file";
    return true;
}

} // namespace

bool FindPayload(const std::string& path, PlayPayload* payload, std::string* error,
                 const std::atomic<bool>* cancel)
{
    dab::CFileReader reader;
    dab::FileError failed;
    if (!reader.Open(path, &failed)) {
        *error = failed.reason;
        return false;
    }
    reader.SetCancelFlag(cancel);
    const record::RecordingHeader header = record::ParseRecordingHeader(reader.Head().data(), reader.Head().size());
    const bool recording = header.state != record::HeaderState::NotARecording;
    dab::EtiFileForm form;
    // A raw ETI file is not converted: it takes the scan below, which can play it in place from
    // its first frame.
    if (!recording && dab::DetectEtiFileForm(reader.Head().data(), reader.Head().size(), &form)
        && form != dab::EtiFileForm::Raw)
        return ConvertToRaw(reader, form, payload, error);

    const uint64_t dataStart = recording ? record::kHeaderSize : 0;
    CFrameSpan span;
    // The scanner starts at dataStart like the reader, since the offsets it reports are used as
    // positions in the file, header included.
    dab::CEtiScanner scanner(span, dataStart);
    const uint8_t* data = nullptr;
    size_t length = 0;
    reader.Start(dataStart);
    while (reader.Next(&data, &length))
        scanner.Feed(data, length);
    scanner.Finish();
    if (reader.Failed(&failed)) {
        *error = failed.reason;
        return false;
    }
    payload->path = path;
    if (span.m_frames > 0) {
        payload->start = span.m_first;
        payload->end = span.m_end;
        payload->what = std::to_string(span.m_frames) + " ETI(NI) frames from offset " + std::to_string(span.m_first);
    } else {
        payload->start = dataStart;
        payload->end = reader.Size();
        payload->what = recording ? "the recording's data" : "the whole file";
    }
    // A recording that is nothing but its 1024-byte header has start 1024 and end 1024, and one
    // cut off inside the header has an end below its start.
    if (payload->end <= payload->start) {
        *error = recording ? "the recording holds no data" : "the file is empty";
        return false;
    }
    return true;
}

} // namespace vorntool
