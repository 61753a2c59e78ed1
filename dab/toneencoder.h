#pragma once
// A sine tone as DAB audio: MPEG-1 Audio Layer II, 48 kHz, stereo (the
// tone on both channels at -6 dBFS), 128 kbit/s, so 384 bytes per 24 ms
// frame, encoded by libtwolame with what DAB receivers rely on: the MPEG
// header CRC (decoders drop frames without it), and at the end of each
// frame's ancillary data the 4-byte ScF-CRC (the CRC of the next frame's
// scale factors, so each frame is finished once its successor is encoded)
// and the 2-byte F-PAD, here 0 (no X-PAD).
//
// The samples are computed from the sample index modulo 48000, so a tone
// of whole hertz repeats exactly every second; the encoder is run over the
// 32 frames before frame 0 first, so that it starts in the state it is in
// when the tone comes round again: a loop of whole 6-second periods joins
// without a seam.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct twolame_options_struct;

namespace dab {

class CToneEncoder {
public:
    static constexpr size_t kFrameBytes = 384;
    static constexpr unsigned kSampleRate = 48000;
    static constexpr unsigned kSamplesPerFrame = 1152;

    CToneEncoder() = default;
    ~CToneEncoder();
    CToneEncoder(const CToneEncoder&) = delete;
    CToneEncoder& operator=(const CToneEncoder&) = delete;

    // hz from 1 to 20000.
    bool Start(unsigned hz, std::string* error);
    // Frame 0, 1, 2, ... of the tone; valid until the next call.
    const uint8_t* NextFrame();

private:
    bool Encode(int64_t frame, uint8_t* out);

    twolame_options_struct* m_options = nullptr;
    unsigned m_hz = 0;
    int64_t m_next = 0;   // the frame encoded ahead
    std::array<uint8_t, kFrameBytes> m_ahead{};
    std::array<uint8_t, kFrameBytes> m_done{};
};

} // namespace dab
