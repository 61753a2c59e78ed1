#pragma once
// Files with the exclusive sharing the recording and replay programs rely on:
// a file opened without sharing cannot be opened again, by this process or any
// other, until it is closed.
#include <cstdint>
#include <string>

namespace plat {

enum class SeekFrom { Begin, Current, End };

class CFile {
public:
    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Create the file or truncate it; read and write access; no sharing. A
    // file held by another open is neither opened nor truncated.
    bool CreateOrTruncate(const std::string& path);
    // Create a file that does not exist yet (EEXIST, 17, when it does);
    // read and write access; no sharing.
    bool CreateNew(const std::string& path);
    // Open an existing file; shareRead lets other sharing opens in, otherwise
    // none. A refused open fails with EWOULDBLOCK (11), a missing file with 2.
    bool OpenExisting(const std::string& path, bool write, bool shareRead);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The descriptor, for what the class does not wrap (fstat, read-ahead
    // advice); -1 when closed. It stays the file's.
    int Descriptor() const { return m_fd; }
    const std::string& Path() const { return m_path; }

    // All return false and set the last error on failure; a closed file is
    // kErrorInvalidHandle. Read gives fewer bytes than asked only at the end of
    // the file. A Write that cannot complete (ENOSPC for a full disk) reports
    // in bytesWritten what went in before it failed.
    bool Read(void* buffer, uint32_t length, uint32_t* bytesRead);
    bool Write(const void* buffer, uint32_t length, uint32_t* bytesWritten);
    bool Seek(int64_t offset, SeekFrom from, uint64_t* newPosition = nullptr);
    bool Position(uint64_t* position) const;
    bool Length(uint64_t* length) const;

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace plat
