#include "platform/alsatone.h"

#ifdef VORN_HAVE_ALSA
#include <alsa/asoundlib.h>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>
#endif

namespace plat {

#ifdef VORN_HAVE_ALSA

namespace {

constexpr unsigned kSampleRate = 48000;
constexpr unsigned kChunkFrames = 480;        // 10 ms
constexpr unsigned kFadeFrames = 240;         // 5 ms ramp at each end against clicks
constexpr uint32_t kMaxDurationMs = 10000;    // longer requests are cut to 10 s
constexpr double kAmplitude = 0.25 * 32767.0;
constexpr double kPi = 3.14159265358979323846;

// ALSA prints its configuration complaints (no card, no server) to stderr;
// a machine without sound is normal here, so they are dropped.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

} // namespace

bool CAlsaTone::Play(uint32_t frequency, uint32_t durationMs)
{
    // A tone at or above half the sample rate cannot be played; it is taken
    // as sounded so that the player does not count the device as missing.
    if (frequency >= kSampleRate / 2)
        return true;
    static std::once_flag s_quiet;
    std::call_once(s_quiet, [] { snd_lib_error_set_handler(QuietAlsaErrors); });

    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    // Opened without waiting; the samples are written by this player thread,
    // which may wait for the device.
    snd_pcm_nonblock(pcm, 0);
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                           100000) < 0) {
        snd_pcm_close(pcm);
        return false;
    }

    if (durationMs > kMaxDurationMs)
        durationMs = kMaxDurationMs;
    const uint64_t totalFrames = static_cast<uint64_t>(kSampleRate) * durationMs / 1000;
    const double step = 2.0 * kPi * frequency / kSampleRate;
    std::vector<int16_t> chunk(kChunkFrames);
    uint64_t frame = 0;
    bool bFailed = false;
    while (frame < totalFrames && !bFailed) {
        const unsigned count = static_cast<unsigned>(std::min<uint64_t>(kChunkFrames, totalFrames - frame));
        for (unsigned i = 0; i < count; ++i) {
            const uint64_t n = frame + i;
            double gain = 1.0;
            if (n < kFadeFrames)
                gain = static_cast<double>(n) / kFadeFrames;
            else if (totalFrames - n < kFadeFrames)
                gain = static_cast<double>(totalFrames - n) / kFadeFrames;
            chunk[i] = static_cast<int16_t>(kAmplitude * gain * std::sin(step * static_cast<double>(n)));
        }
        unsigned written = 0;
        while (written < count) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, chunk.data() + written, count - written);
            if (n < 0)
                n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
            if (n < 0) {
                bFailed = true;
                break;
            }
            written += static_cast<unsigned>(n);
        }
        frame += count;
    }
    if (!bFailed)
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return true;
}

#else

bool CAlsaTone::Play(uint32_t, uint32_t)
{
    return false;
}

#endif

} // namespace plat
