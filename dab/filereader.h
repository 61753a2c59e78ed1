#pragma once
// Reads a file from start to end in chunks, so memory stays flat whatever
// the file's length. The file is opened with read sharing: a file that
// another program holds without sharing (VORNRecord's last recording while
// it runs) is refused, as that program expects. The name "-" is standard
// input; a pipe, a terminal or a device is read as it comes, without a
// seek, since its first bytes (the head, looked at before reading starts in
// earnest) are kept and handed on first.
//
// A file of more than a few chunks is read ahead on a thread of its own
// into a ring of 1 MiB buffers, while the caller works on the chunk before:
// the read (the kernel's copy from the page cache) and the work on the
// bytes take their time side by side instead of one after the other. The
// hand-over is one lock per megabyte, so the reader thread costs nothing
// noticeable on a busy machine either.
#include "dab/fileerror.h"
#include "dab/fileidentity.h"
#include "platform/file.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dab {

class CFileReader {
public:
    static constexpr size_t kHeadSize = 128 * 1024;
    static constexpr size_t kChunkSize = 1 << 20;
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
    // once only, from an offset inside the head or at its end.
    void Start(uint64_t offset);
    // The next chunk: false at the end of the file, after a read error or
    // once cancelled (Failed tells which). Valid until the next call.
    bool Next(const uint8_t** data, size_t* length);
    bool Failed(FileError* error) const;

    // Set from a signal handler: the reading stops at the next chunk.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }

private:
    static constexpr size_t kRing = 4;

    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;   // kChunkSize, not cleared first
        size_t length = 0;
    };

    // Fills buffer from the descriptor up to its length or the end: the
    // bytes read, or -1 with errno.
    ssize_t ReadFull(uint8_t* buffer, size_t length) const;
    bool NextInline(const uint8_t** data, size_t* length);
    bool NextAhead(const uint8_t** data, size_t* length);
    void ReadAhead();
    void StopReadAhead();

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
    Chunk m_inline;

    // The read-ahead ring: chunks [m_consumed, m_produced) are filled; the
    // caller holds chunk m_consumed between two Next calls.
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Chunk m_ring[kRing];
    uint64_t m_produced = 0;
    uint64_t m_consumed = 0;
    bool m_bHolding = false;
    bool m_bAheadDone = false;
    bool m_bStop = false;
    int m_aheadError = 0;
};

} // namespace dab
