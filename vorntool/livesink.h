#pragma once
// Where the live ETI output of a recording goes: standard output, a file or
// named pipe (CLiveFileOutput), or the clients of a TCP listener
// (CLiveTcpServer). The live thread hands each frame's record to the sink
// and lets it write what it can without waiting; a sink that cannot keep
// up drops whole frames (a file or pipe) or the slow client (TCP), so the
// recording is never held back.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorntool {

class ILiveSink {
public:
    virtual ~ILiveSink() = default;
    // Before the recording starts (the command's thread): a listener binds,
    // a file is created. False with the reason when it cannot be.
    virtual bool Open(std::string* error) = 0;
    // One frame as the form carries it; prefix is what a reader needs
    // before its first frame (the framed form's count), or empty.
    virtual void Frame(const uint8_t* record, size_t length, const std::string& prefix) = 0;
    // Writes what is pending and takes new clients, without waiting.
    virtual void Service() = 0;
    // The end: what is pending written within timeoutMs; frames is the
    // count a file of the framed form gets at its start.
    virtual void Finish(int timeoutMs, uint64_t frames) = 0;
    // Frames dropped for a reader that did not keep up.
    virtual uint64_t Dropped() const = 0;
    // A line for the progress: readers connected, or "" when there is
    // nothing to say.
    virtual std::string State() const = 0;
    // Messages since the last call (a client dropped, a reader gone).
    virtual std::string TakeNotes() = 0;
};

} // namespace vorntool
