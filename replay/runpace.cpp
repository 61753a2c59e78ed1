#include "replay/runpace.h"

#include <algorithm>

namespace replay {

namespace {
constexpr double kWeight = 1.0 / 4;   // of the latest run in the average
constexpr uint32_t kProbeRuns = 2;
} // namespace

bool CRunPace::NextStaged() const
{
    if (m_perBlockNs[1] == 0)
        return true;
    if (m_perBlockNs[0] == 0)
        return false;
    const bool faster = m_perBlockNs[1] <= m_perBlockNs[0];
    const bool probe = m_sinceProbe + kProbeRuns >= m_probeEvery;
    return probe ? !faster : faster;
}

void CRunPace::Ran(bool staged, std::chrono::nanoseconds perBlock)
{
    ++m_sinceProbe;
    const bool wakeUp = !m_bAnyRun || staged != m_bLastStaged;
    m_bAnyRun = true;
    m_bLastStaged = staged;
    if (wakeUp)
        return;
    double& average = m_perBlockNs[staged ? 1 : 0];
    const double other = m_perBlockNs[staged ? 0 : 1];
    // At least 1 ns: 0 stands for a way not yet timed.
    const double latest = std::max(1.0, static_cast<double>(perBlock.count()));
    if (average == 0) {
        average = latest;
    } else if (other != 0 && staged != (m_perBlockNs[1] <= m_perBlockNs[0])) {
        // A run of the slower way, a probe: it stands for that way on its
        // own, so that a way that was slow for a while is judged by how it
        // does now.
        average = latest;
        m_probeEvery = latest > other ? std::min(2 * m_probeEvery, kProbeEveryMost) : kProbeEvery;
        m_sinceProbe = 0;
    } else {
        average += kWeight * (latest - average);
    }
}

} // namespace replay
