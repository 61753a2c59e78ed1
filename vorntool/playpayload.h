#pragma once
// What vorntool play --payload plays of a file: a recording without its
// 1024-byte header; of data that holds ETI(NI) frames (found at any offset
// and in any bit form, as check finds them) only the whole frames, from
// the first one's start to the last one's end, so that the loop joins one
// frame to the next; an ETI file of the streamed or framed form as its
// frames (written as raw frames into a temporary file that is gone once
// the player holds it).
#include <atomic>
#include <cstdint>
#include <string>

namespace vorntool {

struct PlayPayload {
    std::string path;            // the file to play
    bool temporary = false;      // path is a temporary file to remove once opened
    uint64_t start = 0;          // the bytes that play: [start, end)
    uint64_t end = 0;
    std::string what;            // what plays, for the messages
};

// False with the reason when the file cannot be read or holds nothing to
// play.
bool FindPayload(const std::string& path, PlayPayload* payload, std::string* error,
                 const std::atomic<bool>* cancel);

} // namespace vorntool
