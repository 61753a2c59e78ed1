#include "cardsim/playoutfile.h"

#include "platform/trace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cardsim {

namespace {
constexpr size_t kBufferBytes = size_t(256) << 10;
// A run this long (a DMA burst played at the unlimited rate) goes to the file
// straight from the stream output, after the bytes buffered before it: its
// copy into the buffer would cost as much as the write.
constexpr size_t kDirectBytes = size_t(16) << 10;
}

CPlayoutFile::~CPlayoutFile() { Close(); }

bool CPlayoutFile::Open(const std::string& path, std::string& error) {
    Close();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_buffer.resize(kBufferBytes);
    m_used = 0;
    return true;
}

void CPlayoutFile::Close() {
    if (m_fd < 0)
        return;
    Flush();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CPlayoutFile::Append(const uint32_t* words, uint32_t count) {
    if (m_fd < 0 || count == 0)
        return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
    size_t length = size_t(count) * 4;
    if (m_used + length > m_buffer.size() || length >= kDirectBytes) {
        Flush();
        if (m_fd < 0)
            return;
    }
    if (length >= kDirectBytes) {
        if (int error = writeAll(bytes, length))
            fail(error);
        return;
    }
    std::memcpy(m_buffer.data() + m_used, bytes, length);
    m_used += length;
}

void CPlayoutFile::Flush() {
    if (m_fd < 0 || m_used == 0)
        return;
    int error = writeAll(m_buffer.data(), m_used);
    m_used = 0;
    if (error)
        fail(error);
}

int CPlayoutFile::writeAll(const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(m_fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        bytes += n;
        length -= size_t(n);
    }
    return 0;
}

void CPlayoutFile::fail(int error) {
    plat::Trace("cardsim: writing the played bytes to %s failed: %s; the stream plays on without the file",
                m_path.c_str(), std::strerror(error));
    ::close(m_fd);
    m_fd = -1;
    m_used = 0;
}

} // namespace cardsim
