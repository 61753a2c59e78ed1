#include "replay/replayfile.h"

namespace replay {

bool CReplayFile::Choose(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_file.Close();
    m_bChosen = true;
    return m_file.OpenExisting(path, false, false);
}

bool CReplayFile::IsChosen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bChosen;
}

bool CReplayFile::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_file.IsOpen();
}

void CReplayFile::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_file.Close();
    m_bChosen = false;
}

CReplayFile::ReadResult CReplayFile::ReadBlock(uint8_t* buffer, uint32_t length, uint32_t* bytesRead)
{
    *bytesRead = 0;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bChosen)
        return ReadResult::NoFile;
    if (!m_file.Read(buffer, length, bytesRead))
        return ReadResult::Failed;
    if (*bytesRead > 0)
        return ReadResult::Data;
    m_file.Seek(0, plat::SeekFrom::Begin);
    return ReadResult::EndOfFile;
}

void CReplayFile::Unread(ReadResult result, uint32_t bytesRead)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (result == ReadResult::Data)
        m_file.Seek(-static_cast<int64_t>(bytesRead), plat::SeekFrom::Current);
    else if (result == ReadResult::EndOfFile)
        m_file.Seek(0, plat::SeekFrom::End);
}

} // namespace replay
