#pragma once
// One stream recording file (StreamA.vrn or StreamB.vrn): a plain file
// opened without sharing, plus what the recorder needs to report a failing
// write once instead of once per block.
//
// The header layout is in recordheader.h.
#include "platform/file.h"
#include "record/recordheader.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace record {

// The programs' file names are Windows relative paths (".\StreamA.vrn");
// this is the one place that turns them into the platform's form
// ("./StreamA.vrn", in the working directory).
std::string NativePath(const std::string& path);

class CRecordFile {
public:
    // Create or truncate, read and write, no sharing. On failure the file
    // stays closed and the platform's cause code is returned in *error.
    bool CreateOrTruncate(const std::string& path, uint32_t* error);
    // The same for a file that must not exist yet (error 17 when it does).
    bool CreateNew(const std::string& path, uint32_t* error);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& Path() const { return m_path; }

    // Writes at the current position. A file that is not open takes nothing
    // and reports nothing (its creation failed and was traced). A failed
    // write puts "Can't write file <path>, error = <n> (<reason>)" into the
    // error line, the first time only: the report comes again only after a
    // write to this file has succeeded. What went in before the failure
    // stays in the file.
    bool Write(const void* data, uint32_t length);
    bool Seek(uint64_t offset);
    // Kept by this object from its own writes and seeks (the file is held
    // without sharing, so nothing else changes it): no system call per
    // block. 0 for a file that is not open.
    uint64_t Position() const { return m_position; }
    // Length may be read from another thread than the writer's.
    uint64_t Length() const { return m_length.load(std::memory_order_relaxed); }
    // The last write failed (and was reported); cleared by a write that
    // succeeds. May be read from another thread than the writer's.
    bool WriteFailing() const { return m_bWriteFailing.load(std::memory_order_relaxed); }

private:
    plat::CFile m_file;
    std::string m_path;          // as opened, for the reports
    std::atomic<bool> m_bWriteFailing{false};
    uint64_t m_position = 0;
    std::atomic<uint64_t> m_length{0};
};

// The start fields; leaves the position at 1024, where the stream data
// begins. Nothing happens for a file that is not open.
void WriteFileHeader(CRecordFile& file);
// The closing fields (13, 16, 0x55 at 32, the closing time and 39 at 96);
// the position stays after them. Nothing happens for a file that is not open.
void WriteClosingFields(CRecordFile& file);

} // namespace record
