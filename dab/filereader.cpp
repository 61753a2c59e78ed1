#include "dab/filereader.h"

#include "platform/lasterror.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dab {

namespace {

// Files longer than this past their head are read ahead on a thread.
constexpr uint64_t kReadAheadFrom = 4 * CReadAhead::kChunkSize;

} // namespace

CFileReader::~CFileReader() = default;

bool CFileReader::Open(const std::string& path, FileError* error)
{
    m_path = path;
    if (path == kStandardInput) {
        m_fd = STDIN_FILENO;
    } else {
        if (!m_file.OpenExisting(path, false, true)) {
            *error = {path, SystemErrorText(plat::GetLastError())};
            return false;
        }
        m_fd = m_file.Descriptor();
    }
    struct stat info {};
    if (fstat(m_fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        *error = {path, SystemErrorText(S_ISDIR(info.st_mode) ? EISDIR : static_cast<uint32_t>(errno))};
        m_file.Close();
        return false;
    }
    m_identity = IdentityOf(m_fd);
    if (S_ISREG(info.st_mode)) {
        m_bSizeKnown = true;
        m_size = static_cast<uint64_t>(info.st_size);
        // From the start to the end once: the kernel may read ahead further.
        posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // A short file's head is the whole file: one byte more is asked to see
    // its end.
    const size_t capacity = m_bSizeKnown && m_size < kHeadSize ? static_cast<size_t>(m_size) + 1 : kHeadSize;
    m_head.resize(capacity);
    const ssize_t n = ReadFull(m_fd, m_head.data(), m_head.size(), m_cancel);
    if (n < 0) {
        *error = {path, SystemErrorText(static_cast<uint32_t>(errno))};
        m_file.Close();
        return false;
    }
    m_head.resize(static_cast<size_t>(n));
    m_bytesRead = m_head.size();
    m_bEnd = m_head.size() < capacity;
    return true;
}

void CFileReader::Start(uint64_t offset, IChunkWork* work)
{
    m_headFrom = static_cast<size_t>(std::min<uint64_t>(offset, m_head.size()));
    m_position = m_headFrom;
    m_bHeadDone = false;
    if (!m_bEnd && !m_ahead && m_bSizeKnown && m_size > m_head.size() + kReadAheadFrom) {
        m_ahead = std::make_unique<CReadAhead>(m_fd, work);
        if (!m_ahead->Started())
            m_ahead.reset();
    }
}

bool CFileReader::Next(const uint8_t** data, size_t* length, int* slot)
{
    if (slot)
        *slot = -1;
    if (m_cancel && m_cancel->load())
        return false;
    bool more = false;
    if (!m_bHeadDone && m_headFrom < m_head.size()) {
        *data = m_head.data() + m_headFrom;
        *length = m_head.size() - m_headFrom;
        more = true;
    } else if (!m_bEnd) {
        more = ReadChunk(data, length, slot);
        if (more)
            m_bytesRead += *length;
    }
    m_bHeadDone = true;
    if (more)
        m_position += *length;
    return more;
}

bool CFileReader::ReadChunk(const uint8_t** data, size_t* length, int* slot)
{
    if (m_ahead) {
        if (m_ahead->Next(data, length, slot))
            return true;
        m_error = static_cast<uint32_t>(m_ahead->Error());
        m_bEnd = true;
        return false;
    }
    if (!m_chunk)
        m_chunk = AllocatePages(kChunkSize);
    if (!m_chunk) {
        m_error = ENOMEM;
        m_bEnd = true;
        return false;
    }
    const ssize_t n = ReadFull(m_fd, m_chunk.get(), kChunkSize, m_cancel);
    if (n < 0) {
        m_error = static_cast<uint32_t>(errno);
        m_bEnd = true;
        return false;
    }
    if (static_cast<size_t>(n) < kChunkSize)
        m_bEnd = true;
    if (n == 0)
        return false;
    *data = m_chunk.get();
    *length = static_cast<size_t>(n);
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
