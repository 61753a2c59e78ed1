#pragma once
// A device that can sound one tone. The beep player calls it from its own
// thread, one tone at a time, so an implementation may block for the tone's
// duration.
#include <cstdint>

namespace plat {

class CToneOutput {
public:
    virtual ~CToneOutput() = default;
    // Sounds the tone and returns when it has been played; false when no
    // sound device could be opened.
    virtual bool Play(uint32_t frequency, uint32_t durationMs) = 0;
};

} // namespace plat
