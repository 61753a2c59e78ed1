#pragma once
// The file chosen for one stream of VORNReplay (File > Stream A or Stream
// B): opened for reading without sharing, so that no other opener (VORNRecord
// holding its last recording, or the other stream's choice of the same file)
// can read or write it while it is chosen. It stays open until the stream's
// file is chosen again or the program ends, and keeps its read position from
// one replay to the next.
//
// The replay worker reads blocks while the user-interface thread may choose
// a new file: both hold the file's lock, so a block is read whole from one
// file and never from a handle being closed.
//
// What plays is the whole file with the program's end-of-file rule, unless
// a play window is set (for a player without the program's dialogs): a
// part of the file, [start, end), played to its end once (Once), or looped
// so that its end joins its start within a block (Loop), or with the
// program's rule (Wrap).
#include "platform/file.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace replay {

class CReplayFile {
public:
    // What a block read did.
    enum class ReadResult {
        NoFile,     // no file chosen since the program started
        Data,       // bytesRead > 0 bytes read
        EndOfFile,  // nothing left: the position went back to byte 0
        Failed,     // the read failed (the invalid handle of a failed open)
        Finished,   // a window played once has no more to give
    };
    enum class EndRule {
        Wrap,   // at the end, back to the start and nothing read (the program's rule)
        Once,   // at the end, Finished from then on
        Loop,   // a read that reaches the end goes on from the start
    };

    // Closes the file held, if any, then opens path: existing file, read
    // access, no sharing. A failed open is not reported; the stream then
    // holds the invalid handle and every read fails. True when opened.
    bool Choose(const std::string& path);
    // A file was chosen (whether or not its open succeeded).
    bool IsChosen() const;
    bool IsOpen() const;
    // Closes the file (program end); the stream counts as not chosen.
    void Close();
    // After Choose: plays bytes [start, end) of the file by rule; the
    // position goes to start. False (and nothing changes) for an empty
    // window or a failed seek.
    bool SetPlayWindow(uint64_t start, uint64_t end, EndRule rule);
    // The window's rule (Wrap without a window).
    EndRule Rule() const;

    // Reads up to length bytes from the current position into buffer; at
    // the end of the file seeks back to byte 0 and reads nothing (the
    // caller's buffer keeps its bytes).
    ReadResult ReadBlock(uint8_t* buffer, uint32_t length, uint32_t* bytesRead);
    // Takes back the last ReadBlock (its result and count): the position
    // returns to where that read found it, the end of the file for an
    // end-of-file read. For a block read ahead that is then not sent.
    void Unread(ReadResult result, uint32_t bytesRead);

private:
    ReadResult ReadWindow(uint8_t* buffer, uint32_t length, uint32_t* bytesRead);
    bool SeekTo(uint64_t position);

    mutable std::mutex m_lock;
    plat::CFile m_file;
    bool m_bChosen = false;
    bool m_bWindow = false;
    uint64_t m_qwStart = 0;
    uint64_t m_qwEnd = 0;
    uint64_t m_qwPosition = 0;   // in the window
    EndRule m_rule = EndRule::Wrap;
};

} // namespace replay
