// Files on POSIX descriptors with the sharing rules as flock() locks: no
// sharing is LOCK_EX, read sharing LOCK_SH, both non-blocking, so a second
// open of a held file fails at once with EWOULDBLOCK. flock() locks belong to
// the open file description, so they also exclude a second open inside the
// same process, and they are released when the descriptor is closed.
#include "platform/file.h"

#include "platform/lasterror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

bool FailWithErrno()
{
    SetLastError(static_cast<uint32_t>(errno != 0 ? errno : EIO));
    return false;
}

bool FailWith(uint32_t error)
{
    SetLastError(error);
    return false;
}

// Takes the lock without waiting; on failure closes the descriptor and sets the
// last error (EWOULDBLOCK when another open holds the file).
bool LockOrClose(int fd, int operation)
{
    int result;
    do {
        result = flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    const int error = errno;
    close(fd);
    SetLastError(static_cast<uint32_t>(error));
    return false;
}

} // namespace

CFile::~CFile()
{
    Close();
}

bool CFile::CreateOrTruncate(const std::string& path)
{
    Close();
    // No O_TRUNC: the file is truncated only once this open holds it alone,
    // so a refused second open leaves the holder's data intact.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return FailWithErrno();
    if (!LockOrClose(fd, LOCK_EX))
        return false;
    if (ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        return FailWith(static_cast<uint32_t>(error));
    }
    m_fd = fd;
    m_path = path;
    return true;
}

bool CFile::CreateNew(const std::string& path)
{
    Close();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return FailWithErrno();
    if (!LockOrClose(fd, LOCK_EX))
        return false;
    m_fd = fd;
    m_path = path;
    return true;
}

bool CFile::OpenExisting(const std::string& path, bool write, bool shareRead)
{
    Close();
    const int fd = open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return FailWithErrno();
    if (!LockOrClose(fd, shareRead ? LOCK_SH : LOCK_EX))
        return false;
    m_fd = fd;
    m_path = path;
    return true;
}

void CFile::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_path.clear();
}

bool CFile::Read(void* buffer, uint32_t length, uint32_t* bytesRead)
{
    uint32_t done = 0;
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (m_fd < 0)
        return FailWith(kErrorInvalidHandle);
    if (buffer == nullptr && length != 0)
        return FailWith(kErrorInvalidParameter);
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Fewer bytes than asked only at the end of the file.
    while (done < length) {
        const ssize_t n = read(m_fd, bytes + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            if (bytesRead != nullptr)
                *bytesRead = done;
            return FailWith(static_cast<uint32_t>(error));
        }
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    if (bytesRead != nullptr)
        *bytesRead = done;
    return true;
}

bool CFile::Write(const void* buffer, uint32_t length, uint32_t* bytesWritten)
{
    uint32_t done = 0;
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    if (m_fd < 0)
        return FailWith(kErrorInvalidHandle);
    if (buffer == nullptr && length != 0)
        return FailWith(kErrorInvalidParameter);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (done < length) {
        const ssize_t n = write(m_fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that makes no progress without an error number is a
            // full device.
            const int error = n < 0 ? errno : ENOSPC;
            if (bytesWritten != nullptr)
                *bytesWritten = done;
            return FailWith(static_cast<uint32_t>(error));
        }
        done += static_cast<uint32_t>(n);
    }
    if (bytesWritten != nullptr)
        *bytesWritten = done;
    return true;
}

bool CFile::Seek(int64_t offset, SeekFrom from, uint64_t* newPosition)
{
    if (m_fd < 0)
        return FailWith(kErrorInvalidHandle);
    int whence = SEEK_SET;
    switch (from) {
    case SeekFrom::Begin: whence = SEEK_SET; break;
    case SeekFrom::Current: whence = SEEK_CUR; break;
    case SeekFrom::End: whence = SEEK_END; break;
    }
    const off_t position = lseek(m_fd, static_cast<off_t>(offset), whence);
    if (position < 0)
        return FailWithErrno();
    if (newPosition != nullptr)
        *newPosition = static_cast<uint64_t>(position);
    return true;
}

bool CFile::Position(uint64_t* position) const
{
    if (m_fd < 0)
        return FailWith(kErrorInvalidHandle);
    const off_t current = lseek(m_fd, 0, SEEK_CUR);
    if (current < 0)
        return FailWithErrno();
    if (position != nullptr)
        *position = static_cast<uint64_t>(current);
    return true;
}

bool CFile::Length(uint64_t* length) const
{
    if (m_fd < 0)
        return FailWith(kErrorInvalidHandle);
    struct stat info {};
    if (fstat(m_fd, &info) != 0)
        return FailWithErrno();
    if (length != nullptr)
        *length = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace plat
