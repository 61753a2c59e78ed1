// Beep: record, then hand the tone to the background player unless the beeps
// are silent (VORN_BEEP=off, or built without ALSA). The player is created on
// the first audible beep and lives until the process ends; it is never
// destroyed, so that a beep from a thread still running at exit cannot reach
// a destroyed player.
#include "platform/beep.h"

#include "platform/alsatone.h"
#include "platform/beepplayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// The record: a ring of the latest kRecordedBeepCapacity beeps in static
// storage, written through once by the first beep, so that a session beeping
// on every buffer-ready report, for hours or at any rate, keeps the memory it
// had after its first report; and a beep from a thread still running at exit
// finds it in place.
std::mutex g_recordLock;
BeepRecord g_aRecorded[kRecordedBeepCapacity];
bool g_bRecordTouched = false;
size_t g_nextSlot = 0;        // slot of the next beep
size_t g_recordedCount = 0;   // beeps held, up to the capacity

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
        if (!g_bRecordTouched) {
            std::fill(std::begin(g_aRecorded), std::end(g_aRecorded), BeepRecord{0, 0});
            g_bRecordTouched = true;
        }
        g_aRecorded[g_nextSlot] = {frequency, durationMs};
        g_nextSlot = (g_nextSlot + 1) % kRecordedBeepCapacity;
        if (g_recordedCount < kRecordedBeepCapacity)
            ++g_recordedCount;
    }
    if (frequency == 0 || durationMs == 0 || BeepsSilent())
        return;
    Player().Enqueue({frequency, durationMs});
}

std::vector<BeepRecord> RecordedBeeps()
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    std::vector<BeepRecord> beeps;
    beeps.reserve(g_recordedCount);
    size_t slot = (g_nextSlot + kRecordedBeepCapacity - g_recordedCount) % kRecordedBeepCapacity;
    for (size_t i = 0; i < g_recordedCount; ++i, slot = (slot + 1) % kRecordedBeepCapacity)
        beeps.push_back(g_aRecorded[slot]);
    return beeps;
}

void ClearRecordedBeeps()
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_nextSlot = 0;
    g_recordedCount = 0;
}

} // namespace plat
