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
//
// Every 125 frames (3 s, 144000 samples) the samples of every whole-hertz
// tone start again, and so, from its warmed-up start on, does the encoder's
// output. The period is encoded once at the start and then handed out
// frame by frame. Encoding frame 125 (which completes the scale factor CRC
// of frame 124) proves it: should it not give frame 0 again, the tone is
// encoded frame by frame all the way, as if there were no period.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct twolame_options_struct;

namespace dab {

class CToneEncoder {
public:
    static constexpr size_t kFrameBytes = 384;
    static constexpr unsigned kSampleRate = 48000;
    static constexpr unsigned kSamplesPerFrame = 1152;
    // Frames after which the samples of any whole-hertz tone repeat.
    static constexpr size_t kPeriodFrames = 125;

    CToneEncoder() = default;
    ~CToneEncoder();
    CToneEncoder(const CToneEncoder&) = delete;
    CToneEncoder& operator=(const CToneEncoder&) = delete;

    // hz from 1 to 20000. everyFrame: the encoder runs for every frame,
    // the period not repeated (the same bytes, 25 times the work; for
    // comparisons).
    bool Start(unsigned hz, std::string* error, bool everyFrame = false);
    // Frame 0, 1, 2, ... of the tone; valid until the next call.
    const uint8_t* NextFrame();

private:
    using Frame = std::array<uint8_t, kFrameBytes>;

    // A fresh encoder warmed up for frame 0 (an open one is closed first).
    bool Open(std::string* error);
    bool Encode(int64_t frame, uint8_t* out);
    // The next frame from the encoder itself, and the one after it encoded
    // ahead; false when the encoder fails.
    bool EncodeNext(Frame* done);

    twolame_options_struct* m_options = nullptr;
    unsigned m_hz = 0;
    int64_t m_next = 0;   // the frame encoded ahead
    Frame m_ahead{};
    Frame m_done{};
    std::vector<Frame> m_period;   // frames 0 to 124, when the tone repeats
    uint64_t m_periodIndex = 0;    // the frame NextFrame gives next
};

} // namespace dab
