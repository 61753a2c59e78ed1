#pragma once
// A tone of the given frequency and duration. Played through ALSA when a sound
// device can be opened (VORN_BEEP=off keeps it silent), always asynchronously:
// the caller never waits for the tone. Every beep is also recorded, the
// latest kRecordedBeepCapacity of them in memory, so that tests can count
// beeps and check their frequency and duration.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

struct BeepRecord {
    uint32_t frequency;   // Hz
    uint32_t durationMs;
};

// Far more than any test looks back on: a recording test at the unlimited
// rate beeps some thousand times.
constexpr size_t kRecordedBeepCapacity = 4096;

void Beep(uint32_t frequency, uint32_t durationMs);
// The recorded beeps, oldest first.
std::vector<BeepRecord> RecordedBeeps();
void ClearRecordedBeeps();

} // namespace plat
