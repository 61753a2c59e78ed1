/*
 * Carries bytes from the recorder's thread to a worker thread that turns them into ETI records for
 * a sink. OnStored queues them in m_incoming; Run takes the queue and feeds the scanner outside
 * the lock, and the scanner's OnFrame callback encodes each frame and hands it on. Frames,
 * servicing and the sink's notes all stay on the worker, so m_lock guards just the queue, its
 * flags and the copied notes.
 */
#include "vorntool/liveetioutput.h"

#include "dab/etifile.h"

#include <chrono>

namespace vorntool {

namespace {

constexpr auto kLivePeriod = std::chrono::milliseconds(10);
constexpr int kFinishMs = 1000;

} // namespace

CLiveEtiOutput::CLiveEtiOutput(bool streamA, dab::EtiFileForm form, std::unique_ptr<ILiveSink> sink)
    : m_bStreamA(streamA), m_form(form), m_pSink(std::move(sink))
{
    if (m_form == dab::EtiFileForm::Framed)
        m_prefix.assign(4, '\0');   // the count, not known while the recording runs
    m_incoming.reserve(1024 * 1024);
}

CLiveEtiOutput::~CLiveEtiOutput()
{
    // The worker uses this object's members, so it has to be joined before they are destroyed.
    Stop();
}

bool CLiveEtiOutput::Start(std::string* error)
{
    if (!m_pSink->Open(error))
        return false;
    m_pScanner = std::make_unique<dab::CEtiScanner>(static_cast<dab::IEtiScanSink&>(*this));
    if (!m_thread.Start([this] { return Run(); }, plat::ThreadPriority::Normal)) {
        *error = "no thread for the live output";
        return false;
    }
    return true;
}

void CLiveEtiOutput::Stop()
{
    if (!m_thread.Running())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bQuit = true;
    }
    m_wake.notify_all();
    m_thread.Join();
}

void CLiveEtiOutput::OnStored(bool streamA, const uint8_t* data, uint32_t length)
{
    if (streamA != m_bStreamA)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A block is queued whole or not at all: with 4,194,000 bytes waiting, a block of 1,000
        // would pass the limit of 4,194,304, so all 1,000 are counted as dropped.
        if (m_incoming.size() + length > kQueueLimit) {
            m_nBytesDropped += length;
            m_bGap = true;
            return;
        }
        m_incoming.insert(m_incoming.end(), data, data + length);
    }
    m_wake.notify_one();
}

uint32_t CLiveEtiOutput::Run()
{
    std::vector<uint8_t> chunk;
    chunk.reserve(1024 * 1024);
    bool quit = false;
    while (!quit) {
        bool gap = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The timeout matters without data too: each pass services the sink, which is how new
            // readers are found and pending bytes move.
            m_wake.wait_for(lock, kLivePeriod, [this] { return m_bQuit || !m_incoming.empty(); });
            chunk.swap(m_incoming);
            gap = m_bGap;
            m_bGap = false;
            // Read under the same lock as the swap, so the bytes queued before Stop are still fed
            // in this last pass.
            quit = m_bQuit;
        }
        if (gap) {
            // Bytes are missing before these: the search starts again.
            m_pScanner = std::make_unique<dab::CEtiScanner>(static_cast<dab::IEtiScanSink&>(*this));
            m_bInSync = false;
        }
        if (!chunk.empty())
            m_pScanner->Feed(chunk.data(), chunk.size());
        chunk.clear();
        m_pSink->Service();
        KeepNotes();
    }
    m_pSink->Finish(kFinishMs, m_form == dab::EtiFileForm::Framed ? m_nFrames.load() : 0);
    KeepNotes();
    return 0;
}

void CLiveEtiOutput::OnSyncFound(uint64_t, dab::BitForm, uint64_t, bool)
{
    m_bInSync = true;
}

void CLiveEtiOutput::OnFrame(const dab::EtiScanFrame& frame)
{
    const size_t length = dab::EncodeEtiRecord(frame.bytes, m_form, m_record);
    m_pSink->Frame(m_record.data(), length, m_prefix);
    ++m_nFrames;
}

void CLiveEtiOutput::OnSyncLost(uint64_t)
{
    m_bInSync = false;
}

void CLiveEtiOutput::KeepNotes()
{
    const std::string notes = m_pSink->TakeNotes();
    if (notes.empty())
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_notes += notes;
}

std::string CLiveEtiOutput::TakeNotes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::string notes;
    notes.swap(m_notes);
    return notes;
}

} // namespace vorntool
