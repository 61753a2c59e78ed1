/*
 * Queues encoded records in m_pending and writes them to a descriptor whose kind, settled in Open,
 * decides how limits and failures are handled. Frame just appends; Service and Finish write
 * through WritePending, and ClosePipe discards the queue when a write fails for good. A named pipe
 * goes back and forth between TryOpenPipe and ClosePipe, with m_fd at -1 while it has no reader.
 * The queue and the notes have no lock, so after Open these calls belong on one thread; State and
 * Dropped read atomics for the others.
 */
#include "vorntool/livefileoutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorntool {

namespace {

constexpr auto kReopenPeriod = std::chrono::milliseconds(200);

void SetNonBlocking(int fd)
{
    // The present flags are read first and kept, since F_SETFL replaces the whole set; if they
    // can't be read, the descriptor stays as it is.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

CLiveFileOutput::CLiveFileOutput(std::string path, bool replace)
    : m_path(std::move(path)), m_bReplace(replace)
{
}

CLiveFileOutput::~CLiveFileOutput()
{
    if (m_fd >= 0 && m_kind != Kind::StandardOutput)
        ::close(m_fd);
}

bool CLiveFileOutput::Open(std::string* error)
{
    if (m_path == "-") {
        m_kind = Kind::StandardOutput;
        m_fd = STDOUT_FILENO;
        struct stat info {};
        // A pipe or socket is not waited on; a terminal or file takes its
        // writes as they come.
        if (fstat(m_fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
            SetNonBlocking(m_fd);
        m_bConnected = true;
        return true;
    }
    struct stat info {};
    if (::stat(m_path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        m_kind = Kind::Pipe;
        // The result is ignored because a missing reader is no error here: Service tries again.
        TryOpenPipe();
        return true;
    }
    m_kind = Kind::File;
    // O_EXCL makes the existence check and the creation one step, so a file that appears in
    // between is not overwritten.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (m_bReplace ? O_TRUNC : O_EXCL);
    m_fd = ::open(m_path.c_str(), flags, 0666);
    if (m_fd < 0) {
        *error = errno == EEXIST ? "exists (--force replaces it)" : std::strerror(errno);
        return false;
    }
    m_bConnected = true;
    return true;
}

bool CLiveFileOutput::TryOpenPipe()
{
    // Set before the attempt, so a failed open is also followed by the full pause.
    m_nextOpen = std::chrono::steady_clock::now() + kReopenPeriod;
    // Without a reader the open fails (ENXIO) instead of waiting for one.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_bConnected = true;
    // Each new reader starts at the beginning of a stream and needs the prefix again.
    m_bPrefixDone = false;
    m_notes += "live ETI: " + m_path + " has a reader\n";
    return true;
}

void CLiveFileOutput::ClosePipe(const std::string& why)
{
    if (m_kind == Kind::StandardOutput) {
        m_bEnded = true;
        m_notes += "live ETI: standard output " + why + "; the live output ends, the recording goes on\n";
    } else {
        ::close(m_fd);
        m_fd = -1;
        m_notes += "live ETI: " + m_path + " " + why + "; waiting for a reader\n";
    }
    m_bConnected = false;
    // What is left may begin in the middle of a record, which a later reader could not make sense
    // of.
    m_pending.clear();
    m_pendingDone = 0;
}

void CLiveFileOutput::Frame(const uint8_t* record, size_t length, const std::string& prefix)
{
    if (m_fd < 0 || m_bEnded) {
        ++m_nDropped;
        return;
    }
    const std::string& head = m_bPrefixDone ? std::string() : prefix;
    // Measured on unwritten bytes: with 300,000 queued, 50,000 of them written and 6,144 to add,
    // 256,144 is within the 262,144 allowed and the record is taken. A file has no such limit.
    if (m_kind != Kind::File && m_pending.size() - m_pendingDone + head.size() + length > kPendingLimit) {
        ++m_nDropped;
        return;
    }
    if (m_pendingDone > 0 && m_pendingDone == m_pending.size()) {
        m_pending.clear();
        m_pendingDone = 0;
    }
    m_pending.insert(m_pending.end(), head.begin(), head.end());
    m_bPrefixDone = true;
    m_pending.insert(m_pending.end(), record, record + length);
}

bool CLiveFileOutput::WritePending()
{
    while (m_pendingDone < m_pending.size()) {
        const ssize_t n = ::write(m_fd, m_pending.data() + m_pendingDone, m_pending.size() - m_pendingDone);
        if (n > 0) {
            m_pendingDone += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The reader's buffer is full: the rest stays queued from m_pendingDone on, for the next
        // call.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        ClosePipe(n < 0 && errno == EPIPE ? "has no reader any more" : std::string("failed: ") + std::strerror(errno));
        return false;
    }
    m_pending.clear();
    m_pendingDone = 0;
    return true;
}

void CLiveFileOutput::Service()
{
    if (m_bEnded)
        return;
    if (m_fd < 0) {
        if (m_kind == Kind::Pipe && std::chrono::steady_clock::now() >= m_nextOpen)
            TryOpenPipe();
        return;
    }
    WritePending();
}

void CLiveFileOutput::Finish(int timeoutMs, uint64_t frames)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd >= 0 && !m_bEnded && m_pendingDone < m_pending.size()
           && std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 20);
        if (!WritePending())
            break;
    }
    // The framed form in a file: its count, now known.
    if (m_kind == Kind::File && m_fd >= 0 && m_bPrefixDone && frames > 0) {
        // Lowest byte first, over the four bytes of the prefix: 1,000 frames (0x3E8) become E8 03
        // 00 00.
        uint8_t count[4];
        for (int i = 0; i < 4; ++i)
            count[i] = static_cast<uint8_t>(frames >> (8 * i));
        struct stat info {};
        if (fstat(m_fd, &info) == 0 && info.st_size >= 4)
            (void)::pwrite(m_fd, count, sizeof count, 0);
    }
}

std::string CLiveFileOutput::State() const
{
    if (m_kind == Kind::Pipe && !m_bConnected.load())
        return "no reader";
    return {};
}

std::string CLiveFileOutput::TakeNotes()
{
    std::string notes;
    notes.swap(m_notes);
    return notes;
}

} // namespace vorntool
