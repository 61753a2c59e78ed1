#pragma once
// An output file that appears under its name only when it is complete: the
// bytes go to a temporary file beside it (".NAME.XXXXXX", same folder, so
// the final rename stays on one file system), which Commit flushes to disk
// and renames over the name. Until then, and if anything fails, the name
// keeps what it had; an object that is not committed removes its
// temporary file.
//
// A file of that name that another program holds without sharing (a
// recording VORNRecord keeps, a file VORNReplay plays) is not replaced.
#include "dab/fileerror.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace dab {

class CAtomicFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    bool Create(const std::string& path, FileError* error);
    // Appends; after the first failure every write fails and Commit reports it.
    bool Write(const uint8_t* data, size_t length);
    // Overwrites bytes already written (a header or count completed at the end).
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t length);
    uint64_t Written() const { return m_written; }
    bool Commit(FileError* error);
    void Discard();

    const std::string& Path() const { return m_path; }

private:
    bool Fail(int error);

    int m_fd = -1;
    std::string m_path;
    std::string m_temporary;
    uint64_t m_written = 0;
    int m_error = 0;
};

} // namespace dab
