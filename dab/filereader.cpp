#include "dab/filereader.h"

#include "platform/lasterror.h"

namespace dab {

CFileReader::CFileReader() = default;

CFileReader::~CFileReader()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool CFileReader::Open(const std::string& path, FileError* error)
{
    m_path = path;
    uint32_t bytesRead = 0;
    m_head.resize(kChunkSize);
    if (!m_file.OpenExisting(path, false, true) || !m_file.Length(&m_size)
        || !m_file.Read(m_head.data(), static_cast<uint32_t>(kChunkSize), &bytesRead)) {
        *error = {path, SystemErrorText(plat::GetLastError())};
        m_file.Close();
        return false;
    }
    m_head.resize(bytesRead);
    return true;
}

void CFileReader::Start(uint64_t offset)
{
    for (Chunk& chunk : m_chunks)
        chunk.bytes.resize(kChunkSize);
    m_thread = std::thread([this, offset] { ReadAhead(offset); });
}

void CFileReader::ReadAhead(uint64_t offset)
{
    if (!m_file.Seek(static_cast<int64_t>(offset), plat::SeekFrom::Begin)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = plat::GetLastError();
        m_bEnd = true;
        m_changed.notify_all();
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_bStop || m_filled - m_taken < kChunks; });
        if (m_bStop)
            return;
        Chunk& chunk = m_chunks[m_filled % kChunks];
        lock.unlock();
        uint32_t n = 0;
        const bool ok = m_file.Read(chunk.bytes.data(), static_cast<uint32_t>(kChunkSize), &n);
        const uint32_t error = ok ? 0 : plat::GetLastError();
        lock.lock();
        chunk.length = n;
        if (n > 0)
            ++m_filled;
        if (!ok || n < kChunkSize) {
            m_error = error;
            m_bEnd = true;
        }
        m_changed.notify_all();
        if (m_bEnd)
            return;
    }
}

bool CFileReader::Next(const uint8_t** data, size_t* length)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bHolding) {
        ++m_taken;
        m_bHolding = false;
        m_changed.notify_all();
    }
    if (m_cancel && m_cancel->load())
        return false;
    m_changed.wait(lock, [this] { return m_filled > m_taken || m_bEnd; });
    if (m_filled == m_taken)
        return false;
    const Chunk& chunk = m_chunks[m_taken % kChunks];
    *data = chunk.bytes.data();
    *length = chunk.length;
    m_bHolding = true;
    return true;
}

bool CFileReader::Failed(FileError* error) const
{
    if (m_cancel && m_cancel->load()) {
        *error = {m_path, "interrupted"};
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error == 0)
        return false;
    *error = {m_path, SystemErrorText(m_error)};
    return true;
}

} // namespace dab
