#include "dab/toneencoder.h"

#include <twolame.h>

#include <cmath>
#include <vector>

namespace dab {

namespace {

constexpr int kBitRate = 128;
constexpr int64_t kWarmUpFrames = 32;
constexpr double kAmplitude = 0.5 * 32767;
// At 48 kHz and 64 kbit/s or more per channel the ScF-CRC has 4 bytes; the
// F-PAD 2 more. Both are reserved at the end of the ancillary data.
constexpr int kScfCrcBytes = 4;
constexpr int kFpadBytes = 2;

} // namespace

CToneEncoder::~CToneEncoder()
{
    if (m_options)
        twolame_close(&m_options);
}

bool CToneEncoder::Start(unsigned hz, std::string* error, bool everyFrame)
{
    if (hz < 1 || hz > 20000) {
        *error = "a tone from 1 to 20000 Hz";
        return false;
    }
    m_hz = hz;
    m_period.clear();
    if (!Open(error))
        return false;
    if (everyFrame)
        return true;
    // Frames 0 to 125: the period, and its first frame again to prove it.
    std::vector<Frame> period(kPeriodFrames + 1);
    for (Frame& frame : period)
        if (!EncodeNext(&frame)) {
            *error = "the MPEG audio encoder failed";
            return false;
        }
    if (period.back() == period.front()) {
        period.pop_back();
        m_period = std::move(period);
        m_periodIndex = 0;
        return true;
    }
    // No period: every frame from the encoder, from frame 0 on.
    return Open(error);
}

bool CToneEncoder::Open(std::string* error)
{
    if (m_options)
        twolame_close(&m_options);
    m_options = twolame_init();
    if (!m_options || twolame_set_num_channels(m_options, 2) != 0
        || twolame_set_in_samplerate(m_options, kSampleRate) != 0
        || twolame_set_out_samplerate(m_options, kSampleRate) != 0
        || twolame_set_mode(m_options, TWOLAME_STEREO) != 0 || twolame_set_bitrate(m_options, kBitRate) != 0
        || twolame_set_error_protection(m_options, TRUE) != 0 || twolame_set_DAB(m_options, TRUE) != 0
        || twolame_set_DAB_xpad_length(m_options, 0) != 0
        || twolame_set_num_ancillary_bits(m_options, 8 * (kScfCrcBytes + kFpadBytes)) != 0
        || twolame_set_verbosity(m_options, 0) != 0 || twolame_init_params(m_options) != 0
        || twolame_set_DAB_scf_crc_length(m_options) != 0 || twolame_get_DAB_crc_length(m_options) != kScfCrcBytes) {
        *error = "the MPEG audio encoder refuses 48 kHz stereo at 128 kbit/s with DAB extensions";
        return false;
    }
    // Frames before 0 set the encoder's state; frame 0 is encoded ahead,
    // waiting for frame 1 to complete its scale factor CRC.
    for (int64_t frame = -kWarmUpFrames; frame <= 0; ++frame) {
        Frame fresh;
        if (!Encode(frame, fresh.data())) {
            *error = "the MPEG audio encoder failed";
            return false;
        }
        m_ahead = fresh;
    }
    m_next = 0;
    return true;
}

bool CToneEncoder::Encode(int64_t frame, uint8_t* out)
{
    std::vector<short> pcm(2 * kSamplesPerFrame);
    for (unsigned i = 0; i < kSamplesPerFrame; ++i) {
        const int64_t n = frame * kSamplesPerFrame + i;
        const int64_t inSecond = ((n % kSampleRate) + kSampleRate) % kSampleRate;
        const int64_t phase = (static_cast<int64_t>(m_hz) * inSecond) % kSampleRate;
        const double value = kAmplitude * std::sin(2 * M_PI * static_cast<double>(phase) / kSampleRate);
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<short>(std::lround(value));
    }
    unsigned char encoded[4 * kFrameBytes];
    const int bytes = twolame_encode_buffer_interleaved(m_options, pcm.data(), kSamplesPerFrame, encoded,
                                                        sizeof encoded);
    if (bytes != static_cast<int>(kFrameBytes))
        return false;
    // This frame's scale factor CRC goes into the frame before it.
    twolame_set_DAB_scf_crc(m_options, m_ahead.data(), static_cast<int>(kFrameBytes));
    std::copy(encoded, encoded + kFrameBytes, out);
    return true;
}

bool CToneEncoder::EncodeNext(Frame* done)
{
    // Encoding the next frame completes the one ahead.
    Frame fresh;
    const bool ok = Encode(m_next + 1, fresh.data());
    if (!ok)
        fresh.fill(0);
    *done = m_ahead;
    m_ahead = fresh;
    ++m_next;
    return ok;
}

const uint8_t* CToneEncoder::NextFrame()
{
    if (!m_period.empty()) {
        const Frame& frame = m_period[m_periodIndex];
        m_periodIndex = (m_periodIndex + 1) % m_period.size();
        return frame.data();
    }
    EncodeNext(&m_done);
    return m_done.data();
}

} // namespace dab
