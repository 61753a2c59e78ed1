#pragma once
// The file that receives the bytes one stream output has played
// (VORN_SIM_TX): created or truncated when opened, then appended to through a
// 256 KiB buffer (runs of 16 KiB or more are written straight from the
// caller's words, after what the buffer holds). The card hands the buffer to the file system (Flush) at the
// end of every step in which the stream played, so a reader sees each byte as
// soon as the step that played it is over, and the rest when the file is
// closed. A failed write closes the file with one trace line; the stream
// plays on without it.
#include <cstdint>
#include <string>
#include <vector>

namespace cardsim {

class CPlayoutFile {
public:
    CPlayoutFile() = default;
    ~CPlayoutFile();   // flushes and closes
    CPlayoutFile(const CPlayoutFile&) = delete;
    CPlayoutFile& operator=(const CPlayoutFile&) = delete;

    // Creates or truncates path; on failure returns false with the system's
    // reason in error and stays closed.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Appends the bytes of count words as the host wrote them; nothing while
    // closed.
    void Append(const uint32_t* words, uint32_t count);
    // Writes the buffered bytes to the file.
    void Flush();

private:
    int writeAll(const uint8_t* bytes, size_t length);   // 0 or the errno
    void fail(int error);

    int m_fd = -1;
    std::string m_path;
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;
};

} // namespace cardsim
