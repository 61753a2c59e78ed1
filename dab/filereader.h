#pragma once
// Reads a file from start to end in chunks, so memory stays flat whatever
// the file's length. The file is opened with read sharing: a file that
// another program holds without sharing (VORNRecord's last recording while
// it runs) is refused, as that program expects. The name "-" is standard
// input; a pipe, a terminal or a device is read as it comes, without a
// seek, since its first bytes (the head, looked at before reading starts in
// earnest) are kept and handed on first.
//
// A file of more than 4 MiB past its head is read ahead on threads of their own
// (dab/readahead.h) in chunks of 1 MiB; a shorter one, and a stream, in
// chunks of 128 KiB on the caller's thread, small enough to stay in the
// processor's cache between the read and the work on it. Either way the
// buffers start on a page. A file is announced to the kernel as read from
// start to end (its read-ahead grows).
#include "dab/fileerror.h"
#include "dab/fileidentity.h"
#include "dab/readahead.h"
#include "platform/file.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dab {

class CFileReader {
public:
    static constexpr size_t kHeadSize = 128 * 1024;
    static constexpr size_t kChunkSize = 128 * 1024;
    static constexpr const char* kStandardInput = "-";

    CFileReader() = default;
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // Opens the file and reads its head (up to kHeadSize bytes).
    bool Open(const std::string& path, FileError* error);
    // A regular file's length is known from the start; a stream's only at
    // its end.
    bool SizeKnown() const { return m_bSizeKnown; }
    // The length; for a stream the bytes read so far (all of them once
    // Next has given the last chunk).
    uint64_t Size() const { return m_bSizeKnown ? m_size : m_bytesRead; }
    const FileIdentity& Identity() const { return m_identity; }
    // The file offset after the bytes Next has given.
    uint64_t Position() const { return m_position; }
    const std::vector<uint8_t>& Head() const { return m_head; }

    // Reading goes on from offset (Next then gives the bytes from there);
    // once only, from an offset inside the head or at its end. work, if
    // any, is done on each chunk read ahead, on the thread that read it.
    void Start(uint64_t offset, IChunkWork* work = nullptr);
    // The next chunk: false at the end of the file, after a read error or
    // once cancelled (Failed tells which). Valid until the next call. slot,
    // if asked, tells a chunk read ahead its place in the ring, and is -1
    // for the head and for chunks read on this thread.
    bool Next(const uint8_t** data, size_t* length, int* slot = nullptr);
    bool Failed(FileError* error) const;

    // Set from a signal handler: the reading stops at the next chunk.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }

private:
    bool ReadChunk(const uint8_t** data, size_t* length, int* slot);

    plat::CFile m_file;
    int m_fd = -1;
    std::string m_path;
    bool m_bSizeKnown = false;
    uint64_t m_size = 0;
    uint64_t m_bytesRead = 0;
    FileIdentity m_identity;
    std::vector<uint8_t> m_head;
    size_t m_headFrom = 0;           // head bytes not yet handed on start here
    uint64_t m_position = 0;
    bool m_bHeadDone = false;
    bool m_bEnd = false;
    const std::atomic<bool>* m_cancel = nullptr;
    uint32_t m_error = 0;
    PageBuffer m_chunk;                   // kChunkSize, for the reads on this thread
    std::unique_ptr<CReadAhead> m_ahead;   // or the reads on a thread of their own
};

} // namespace dab
