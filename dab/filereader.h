#pragma once
// Reads a file from start to end in chunks of 128 KiB, small enough to
// stay in the processor's cache between the read and the work on it, so a
// check runs at about the speed of the read. The file is opened with read
// sharing: a file that another program holds without sharing (VORNRecord's
// last recording while it runs) is refused, as that program expects.
//
// A read-ahead thread fills the next chunks while the caller works on the
// current one; at most kChunks chunks exist, so memory stays flat whatever
// the file's length.
#include "dab/fileerror.h"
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
    static constexpr size_t kChunkSize = 128 * 1024;
    static constexpr size_t kChunks = 4;

    CFileReader();
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // Opens the file and reads its first bytes (up to kChunkSize, so a
    // header can be looked at before reading starts in earnest).
    bool Open(const std::string& path, FileError* error);
    uint64_t Size() const { return m_size; }
    const std::vector<uint8_t>& Head() const { return m_head; }

    // Starts reading at offset (Next then gives the bytes from there).
    void Start(uint64_t offset);
    // The next chunk: false at the end of the file or after a read error
    // (Failed tells which). The chunk stays valid until the next call.
    bool Next(const uint8_t** data, size_t* length);
    bool Failed(FileError* error) const;

    // Asked from another thread (a signal handler's flag): the reader stops
    // at the next chunk.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }

private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        size_t length = 0;
    };
    void ReadAhead(uint64_t offset);

    plat::CFile m_file;
    std::string m_path;
    uint64_t m_size = 0;
    std::vector<uint8_t> m_head;
    const std::atomic<bool>* m_cancel = nullptr;

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Chunk m_chunks[kChunks];
    size_t m_filled = 0;       // chunks read, in order (ring index = count mod kChunks)
    size_t m_taken = 0;        // chunks handed to the caller and given back
    bool m_bEnd = false;       // the reader thread has read its last chunk
    bool m_bStop = false;
    uint32_t m_error = 0;
    bool m_bHolding = false;   // the caller holds chunk m_taken
};

} // namespace dab
