#pragma once
// Reads a file from start to end in chunks of 128 KiB: small enough to stay
// in the processor's cache between the read and the work on it, so that a
// check runs at about the speed of the read, and memory stays flat whatever
// the file's length. The file is opened with read sharing: a file that
// another program holds without sharing (VORNRecord's last recording while
// it runs) is refused, as that program expects.
//
// The reads are made on the caller's thread, one chunk at a time: on a
// shared machine a read-ahead thread waits for the scheduler at every
// hand-over and ends up slower than the plain loop.
#include "dab/fileerror.h"
#include "platform/file.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dab {

class CFileReader {
public:
    static constexpr size_t kChunkSize = 128 * 1024;

    // Opens the file and reads its first bytes (up to kChunkSize, so a
    // header can be looked at before reading starts in earnest).
    bool Open(const std::string& path, FileError* error);
    uint64_t Size() const { return m_size; }
    const std::vector<uint8_t>& Head() const { return m_head; }

    // Reading goes on from offset (Next then gives the bytes from there).
    void Start(uint64_t offset);
    // The next chunk: false at the end of the file, after a read error or
    // once cancelled (Failed tells which). Valid until the next call.
    bool Next(const uint8_t** data, size_t* length);
    bool Failed(FileError* error) const;

    // Set from a signal handler: the reading stops at the next chunk.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }

private:
    plat::CFile m_file;
    std::string m_path;
    uint64_t m_size = 0;
    std::vector<uint8_t> m_head;
    std::vector<uint8_t> m_chunk;
    const std::atomic<bool>* m_cancel = nullptr;
    bool m_bEnd = false;
    uint32_t m_error = 0;
};

} // namespace dab
