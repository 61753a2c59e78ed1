#pragma once
// What sees a recording's bytes as the recorder stores them, besides the
// files: a live output of one stream. Called on the recorder's thread with
// each piece in the order of the stream; it copies what it keeps and
// returns at once, so that the recording is never held back.
#include <cstdint>

namespace record {

class IStreamTap {
public:
    virtual ~IStreamTap() = default;
    virtual void OnStored(bool streamA, const uint8_t* data, uint32_t length) = 0;
};

} // namespace record
