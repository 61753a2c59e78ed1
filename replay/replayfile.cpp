#include "replay/replayfile.h"

#include <algorithm>

namespace replay {

bool CReplayFile::Choose(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_file.Close();
    m_bChosen = true;
    m_bWindow = false;
    m_rule = EndRule::Wrap;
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
    m_bWindow = false;
}

bool CReplayFile::SetPlayWindow(uint64_t start, uint64_t end, EndRule rule)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (end <= start || !m_file.IsOpen() || !m_file.Seek(static_cast<int64_t>(start), plat::SeekFrom::Begin))
        return false;
    m_bWindow = true;
    m_qwStart = start;
    m_qwEnd = end;
    m_qwPosition = start;
    m_rule = rule;
    return true;
}

CReplayFile::EndRule CReplayFile::Rule() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bWindow ? m_rule : EndRule::Wrap;
}

bool CReplayFile::SeekTo(uint64_t position)
{
    if (!m_file.Seek(static_cast<int64_t>(position), plat::SeekFrom::Begin))
        return false;
    m_qwPosition = position;
    return true;
}

CReplayFile::ReadResult CReplayFile::ReadWindow(uint8_t* buffer, uint32_t length, uint32_t* bytesRead)
{
    if (m_qwPosition >= m_qwEnd) {
        if (m_rule == EndRule::Once)
            return ReadResult::Finished;
        if (m_rule == EndRule::Wrap) {
            SeekTo(m_qwStart);
            return ReadResult::EndOfFile;
        }
    }
    // Loop: the block goes on from the start as often as the window needs.
    while (*bytesRead < length) {
        if (m_qwPosition >= m_qwEnd && !SeekTo(m_qwStart))
            return ReadResult::Failed;
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(length - *bytesRead, m_qwEnd - m_qwPosition));
        uint32_t got = 0;
        if (!m_file.Read(buffer + *bytesRead, want, &got))
            return ReadResult::Failed;
        m_qwPosition += got;
        *bytesRead += got;
        if (got < want)
            return *bytesRead > 0 ? ReadResult::Data : ReadResult::Failed;   // the file is shorter now
        if (m_rule != EndRule::Loop)
            break;
    }
    return ReadResult::Data;
}

CReplayFile::ReadResult CReplayFile::ReadBlock(uint8_t* buffer, uint32_t length, uint32_t* bytesRead)
{
    *bytesRead = 0;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bChosen)
        return ReadResult::NoFile;
    if (m_bWindow)
        return ReadWindow(buffer, length, bytesRead);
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
    if (m_bWindow) {
        // Back by the bytes read, within the window (a loop's read may
        // have gone round it).
        const uint64_t length = m_qwEnd - m_qwStart;
        if (result == ReadResult::Data) {
            const uint64_t at = (m_qwPosition - m_qwStart) % length;
            SeekTo(m_qwStart + (at + length - bytesRead % length) % length);
        } else if (result == ReadResult::EndOfFile) {
            SeekTo(m_qwEnd);
        }
        return;
    }
    if (result == ReadResult::Data)
        m_file.Seek(-static_cast<int64_t>(bytesRead), plat::SeekFrom::Current);
    else if (result == ReadResult::EndOfFile)
        m_file.Seek(0, plat::SeekFrom::End);
}

} // namespace replay
