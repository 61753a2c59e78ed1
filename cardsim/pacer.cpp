#include "cardsim/pacer.h"

namespace cardsim {

void CPacer::Restart(uint64_t nowNs) {
    m_originNs = nowNs;
    m_credited = 0;
}

uint64_t CPacer::Owed(uint64_t nowNs) const {
    if (m_rate == 0 || nowNs <= m_originNs)
        return 0;
    unsigned __int128 due = (unsigned __int128)(nowNs - m_originNs) * m_rate / 4000000000u;
    uint64_t words = uint64_t(due);
    return words > m_credited ? words - m_credited : 0;
}

uint64_t CPacer::NextWordDueNs() const {
    // The least t with floor((t - origin) x rate / 4 s) > credited.
    unsigned __int128 ns = ((unsigned __int128)(m_credited + 1) * 4000000000u + m_rate - 1) / m_rate;
    return m_originNs + uint64_t(ns);
}

} // namespace cardsim
