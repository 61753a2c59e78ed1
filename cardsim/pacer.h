#pragma once
// Paces a stream at a fixed byte rate in whole 32-bit words. The words owed
// at a time t are floor((t - origin) x rate / 4 s) minus those already
// credited: only the time that whole words cover is ever consumed, so
// round-off neither stalls nor speeds the stream, however time is stepped.
#include <cstdint>

namespace cardsim {

// The card time of work that is never due.
constexpr uint64_t kNeverDue = UINT64_MAX;

class CPacer {
public:
    explicit CPacer(uint64_t bytesPerSecond) : m_rate(bytesPerSecond) {}

    bool Unlimited() const { return m_rate == 0; }
    // Starts counting at nowNs (card time in nanoseconds).
    void Restart(uint64_t nowNs);
    // Words due by nowNs and not yet credited (0 for an unlimited rate).
    uint64_t Owed(uint64_t nowNs) const;
    void Credit(uint64_t words) { m_credited += words; }
    // The card time at which the next word not yet credited is owed (a
    // finite rate only).
    uint64_t NextWordDueNs() const;

private:
    uint64_t m_rate;
    uint64_t m_originNs = 0;
    uint64_t m_credited = 0;
};

} // namespace cardsim
