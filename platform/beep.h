#pragma once
// A tone of the given frequency and duration. Played through ALSA when a sound
// device can be opened (VORN_BEEP=off keeps it silent), always asynchronously:
// the caller never waits for the tone. Every beep is also recorded so that
// tests can count beeps and check their frequency and duration.
#include <cstdint>
#include <vector>

namespace plat {

struct BeepRecord {
    uint32_t frequency;   // Hz
    uint32_t durationMs;
};

void Beep(uint32_t frequency, uint32_t durationMs);
std::vector<BeepRecord> RecordedBeeps();
void ClearRecordedBeeps();

} // namespace plat
