// Trace and standard output. Each text is formatted whole and written with
// one write() (repeated only if the system takes part of it), so lines of
// different threads never mix inside a line. A sink is called under its
// stream's lock: once SetTraceSink or SetStdOutSink returns, the old sink is
// no longer running and is never called again. A sink that traces itself
// sends that text to the real stream only.
#include "platform/trace.h"

#include <cerrno>
#include <cstdarg>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace plat {

namespace {

struct CStream {
    std::atomic<int> fd;
    unsigned inSinkBit;   // this stream's bit in t_uInSink
    bool bAddNewline;
    std::mutex lock;
    TextSink sink;
};

CStream g_trace{STDERR_FILENO, 1u, true, {}, {}};
CStream g_stdOut{STDOUT_FILENO, 2u, false, {}, {}};
thread_local unsigned t_uInSink = 0;   // streams whose sink this thread is running

std::string Format(const char* format, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (length < 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof(small))
        return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;   // a closed or full stream loses the text; tracing never fails its caller
        done += static_cast<size_t>(n);
    }
}

void Emit(CStream& stream, std::string text)
{
    if (stream.bAddNewline && (text.empty() || text.back() != '\n'))
        text.push_back('\n');
    WriteAll(stream.fd.load(std::memory_order_relaxed), text);
    if ((t_uInSink & stream.inSinkBit) != 0)
        return;
    std::lock_guard<std::mutex> lock(stream.lock);
    if (stream.sink) {
        t_uInSink |= stream.inSinkBit;
        stream.sink(text);
        t_uInSink &= ~stream.inSinkBit;
    }
}

void Install(CStream& stream, TextSink sink)
{
    std::lock_guard<std::mutex> lock(stream.lock);
    stream.sink = std::move(sink);
}

} // namespace

void Trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    Emit(g_trace, std::move(text));
}

void StdOut(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    Emit(g_stdOut, std::move(text));
}

void SetTraceSink(TextSink sink)
{
    Install(g_trace, std::move(sink));
}

void SetStdOutSink(TextSink sink)
{
    Install(g_stdOut, std::move(sink));
}

void SetStdOutDescriptor(int fd)
{
    g_stdOut.fd.store(fd, std::memory_order_relaxed);
}

} // namespace plat
