#pragma once
// An output file that appears under its name only when it is complete: the
// bytes go to a temporary file beside it (".NAME.XXXXXX", same folder, so
// the final rename stays on one file system), which Commit flushes to disk
// and renames over the name. Until then, and if anything fails, the name
// keeps what it had; an object that is not committed removes its
// temporary file.
//
// A name that is a symbolic link is written through: the file the link
// names (followed to its end) is the one replaced, and the link stays. A
// file that is replaced keeps its permission bits. An output that is the
// input file (the same device and inode, by any spelling) is refused, and
// so is a file of that name that another program holds without sharing (a
// recording VORNRecord keeps, a file VORNReplay plays).
//
// The name "-" is standard output: the bytes go there as they come, and
// nothing can be taken back. A writer that goes back to complete a header
// or a count (WriteAt) says so when it creates the output: its bytes are
// then held in an unnamed temporary file until Commit, since a pipe cannot
// seek.
//
// Writes are gathered into 1 MiB before they reach the file: a file of
// frames goes out in a few large writes, not one call per frame; and every
// 8 MiB the disk is started on them, so it writes while the rest is made.
#include "dab/fileerror.h"
#include "dab/fileidentity.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dab {

struct OutputOptions {
    // The file being read: an output that is this file is refused.
    FileIdentity input;
    // WriteAt will go back into bytes already written.
    bool rewrites = false;
};

class CAtomicFile {
public:
    static constexpr size_t kWriteGather = 1 << 20;
    // The disk is started on every 8 MiB written to a file.
    static constexpr uint64_t kWriteBehind = 8 << 20;
    static constexpr const char* kStandardOutput = "-";

    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    bool Create(const std::string& path, FileError* error, const OutputOptions& options = {});
    // Appends; after the first failure every write fails and Commit reports it.
    bool Write(const uint8_t* data, size_t length);
    // Overwrites bytes already written (a header or count completed at the
    // end); only for an output created with rewrites.
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t length);
    uint64_t Written() const { return m_written; }
    // No write has failed (yet): a long job stops once one has.
    bool Good() const { return m_error == 0; }
    bool Commit(FileError* error);
    void Discard();

    const std::string& Path() const { return m_path; }

private:
    bool Fail(int error);
    bool Flush();
    void WriteBehind();
    bool WriteAll(int fd, const uint8_t* data, size_t length);
    // Standard output, a device or a named pipe (fd, duplicated).
    bool CreateStream(int fd, FileError* error, const OutputOptions& options);
    bool CopySpoolToStream();

    int m_fd = -1;                    // where the bytes go: the temporary file, the stream or the spool
    int m_streamFd = -1;              // the stream a spool goes to at Commit
    bool m_bStream = false;           // no temporary file to rename
    std::string m_path;
    std::string m_target;             // the file the name stands for (a link followed)
    std::string m_temporary;
    std::vector<uint8_t> m_gather;
    uint64_t m_written = 0;
    uint64_t m_flushed = 0;           // bytes that reached the file
    uint64_t m_writtenBehind = 0;     // of them, those the disk was started on
    int m_error = 0;
};

} // namespace dab
