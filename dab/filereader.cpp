#include "dab/filereader.h"

#include "platform/lasterror.h"

namespace dab {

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
    m_chunk.resize(kChunkSize);
    m_bEnd = false;
    if (!m_file.Seek(static_cast<int64_t>(offset), plat::SeekFrom::Begin)) {
        m_error = plat::GetLastError();
        m_bEnd = true;
    }
}

bool CFileReader::Next(const uint8_t** data, size_t* length)
{
    if (m_bEnd || (m_cancel && m_cancel->load()))
        return false;
    uint32_t n = 0;
    if (!m_file.Read(m_chunk.data(), static_cast<uint32_t>(m_chunk.size()), &n)) {
        m_error = plat::GetLastError();
        m_bEnd = true;
        return false;
    }
    if (n < m_chunk.size())
        m_bEnd = true;
    if (n == 0)
        return false;
    *data = m_chunk.data();
    *length = n;
    return true;
}

bool CFileReader::Failed(FileError* error) const
{
    if (m_cancel && m_cancel->load()) {
        *error = {m_path, "interrupted"};
        return true;
    }
    if (m_error == 0)
        return false;
    *error = {m_path, SystemErrorText(m_error)};
    return true;
}

} // namespace dab
