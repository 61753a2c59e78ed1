#pragma once
// The live ETI output into standard output ("-"), a file or a named pipe.
// Standard output and pipes are written without waiting: what the reader
// has not taken waits in a buffer of about a second of frames, and a frame
// that would overflow it is dropped (counted). A named pipe without a
// reader is opened again every 200 ms, its frames dropped meanwhile; a
// reader that closes the pipe is waited for again. When standard output's
// reader goes away, the live output ends there (the recording goes on).
// A file is created (an existing one only with replace) and written as
// the frames come; in the framed form its count is completed at the end.
#include "vorntool/livesink.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace vorntool {

class CLiveFileOutput : public ILiveSink {
public:
    static constexpr size_t kPendingLimit = 256 * 1024;

    // path "-": standard output.
    CLiveFileOutput(std::string path, bool replace);
    ~CLiveFileOutput() override;

    bool Open(std::string* error) override;
    void Frame(const uint8_t* record, size_t length, const std::string& prefix) override;
    void Service() override;
    void Finish(int timeoutMs, uint64_t frames) override;
    uint64_t Dropped() const override { return m_nDropped.load(); }
    std::string State() const override;
    std::string TakeNotes() override;

private:
    enum class Kind { StandardOutput, File, Pipe };

    bool TryOpenPipe();
    void ClosePipe(const std::string& why);
    // Writes pending bytes until the descriptor would block; false when it
    // failed for good.
    bool WritePending();

    std::string m_path;
    bool m_bReplace;
    Kind m_kind = Kind::File;
    int m_fd = -1;
    bool m_bEnded = false;            // standard output's reader went away
    bool m_bPrefixDone = false;       // the reader has the stream's prefix
    std::vector<uint8_t> m_pending;
    size_t m_pendingDone = 0;         // bytes of m_pending written
    std::chrono::steady_clock::time_point m_nextOpen{};
    std::atomic<uint64_t> m_nDropped{0};
    std::atomic<bool> m_bConnected{false};
    std::string m_notes;
};

} // namespace vorntool
