#pragma once
// Tone output through the ALSA "default" playback device: a sine tone, 16-bit
// mono at 48 kHz. The device is opened without waiting for it (a busy or
// missing device fails the open at once) and closed after each tone. Built
// without ALSA it never opens a device.
#include "platform/toneoutput.h"

namespace plat {

class CAlsaTone : public CToneOutput {
public:
    bool Play(uint32_t frequency, uint32_t durationMs) override;
};

} // namespace plat
