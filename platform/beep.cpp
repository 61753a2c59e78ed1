// Beep: record, then hand the tone to the background player unless the beeps
// are silent (VORN_BEEP=off, or built without ALSA). The player is created on
// the first audible beep and lives until the process ends; it is never
// destroyed, so that a beep from a thread still running at exit cannot reach
// a destroyed player.
#include "platform/beep.h"

#include "platform/alsatone.h"
#include "platform/beepplayer.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace plat {

namespace {

// The record keeps the most recent beeps; a long session beeping on every
// buffer-ready report must not grow without end.
constexpr size_t kMaxRecordedBeeps = 65536;

std::mutex g_recordLock;
std::deque<BeepRecord> g_recorded;

bool BeepsSilent()
{
#ifdef VORN_HAVE_ALSA
    const char* setting = std::getenv("VORN_BEEP");
    return setting != nullptr && std::strcmp(setting, "off") == 0;
#else
    return true;
#endif
}

CBeepPlayer& Player()
{
    static CBeepPlayer* s_pPlayer = new CBeepPlayer(std::make_unique<CAlsaTone>());
    return *s_pPlayer;
}

} // namespace

void Beep(uint32_t frequency, uint32_t durationMs)
{
    {
        std::lock_guard<std::mutex> lock(g_recordLock);
        if (g_recorded.size() >= kMaxRecordedBeeps)
            g_recorded.pop_front();
        g_recorded.push_back({frequency, durationMs});
    }
    if (frequency == 0 || durationMs == 0 || BeepsSilent())
        return;
    Player().Enqueue({frequency, durationMs});
}

std::vector<BeepRecord> RecordedBeeps()
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    return std::vector<BeepRecord>(g_recorded.begin(), g_recorded.end());
}

void ClearRecordedBeeps()
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_recorded.clear();
}

} // namespace plat
