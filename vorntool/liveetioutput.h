#pragma once
// The live ETI(NI) output of a recording: the bytes of one stream, as the
// recorder stores them (record::IStreamTap), searched for frames as check
// and export search a recording (any byte offset, any of the four bit
// forms, CEtiScanner), and each frame, in the normal bit form, sent in the
// form asked for to the sink (standard output, a file or named pipe, or
// TCP clients).
//
// Threads: OnStored runs on the recorder's thread and only copies the bytes
// into a buffer (at most 4 MiB, two seconds and more at the line rate:
// bytes beyond it are dropped and the search starts again after them), so
// the recording is never held back. The live thread takes them from there,
// every 10 ms at most after they came, finds the frames and writes them.
#include "dab/etifileform.h"
#include "dab/etiscanner.h"
#include "platform/thread.h"
#include "record/streamtap.h"
#include "vorntool/livesink.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorntool {

class CLiveEtiOutput : public record::IStreamTap, private dab::IEtiScanSink {
public:
    static constexpr size_t kQueueLimit = 4 * 1024 * 1024;

    CLiveEtiOutput(bool streamA, dab::EtiFileForm form, std::unique_ptr<ILiveSink> sink);
    ~CLiveEtiOutput() override;

    // Opens the sink and starts the live thread; false with the reason.
    bool Start(std::string* error);
    // Sends what came, writes what is pending (within a second) and ends
    // the thread.
    void Stop();

    void OnStored(bool streamA, const uint8_t* data, uint32_t length) override;

    uint64_t FramesSent() const { return m_nFrames.load(); }
    uint64_t FramesDropped() const { return m_pSink->Dropped(); }
    uint64_t BytesDropped() const { return m_nBytesDropped.load(); }
    bool InSync() const { return m_bInSync.load(); }
    std::string SinkState() const { return m_pSink->State(); }
    // The sink's messages since the last call, one a line.
    std::string TakeNotes();

private:
    uint32_t Run();
    void OnSyncFound(uint64_t offset, dab::BitForm form, uint64_t skipped, bool first) override;
    void OnFrame(const dab::EtiScanFrame& frame) override;
    void OnSyncLost(uint64_t offset) override;
    void KeepNotes();

    const bool m_bStreamA;
    const dab::EtiFileForm m_form;
    std::unique_ptr<ILiveSink> m_pSink;
    std::string m_prefix;             // the framed form's count (0) for each reader
    std::vector<uint8_t> m_record;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<uint8_t> m_incoming;  // under m_lock
    bool m_bGap = false;              // under m_lock: bytes were dropped before m_incoming
    bool m_bQuit = false;             // under m_lock
    std::string m_notes;              // under m_lock

    std::unique_ptr<dab::CEtiScanner> m_pScanner;   // the live thread's
    std::atomic<uint64_t> m_nFrames{0};
    std::atomic<uint64_t> m_nBytesDropped{0};
    std::atomic<bool> m_bInSync{false};
    plat::CThread m_thread;
};

} // namespace vorntool
