#include "platform/spinwait.h"

#include <algorithm>

namespace plat {

namespace {

constexpr int64_t kLongestWatchNs = std::chrono::nanoseconds(kLongestWatch).count();
// A watch also covers a little more than twice the typical wait, so that
// waits a shade longer than usual are still taken watching.
constexpr int64_t kWatchMarginNs = 2000;

} // namespace

WatchKind WatchAllowed()
{
    static CProcessorGauge gauge;
    return gauge.Verdict();
}

Watch CSpinSite::For(WatchKind allowed) const
{
    if (allowed == WatchKind::None)
        return {};
    const int64_t longest =
        std::chrono::nanoseconds(allowed == WatchKind::Spin ? kLongestWatch : kLongestYieldingWatch).count();
    if (m_typicalNs > longest)
        return {};
    return {allowed, std::chrono::nanoseconds(std::min(longest, 2 * m_typicalNs + kWatchMarginNs))};
}

void CSpinSite::Waited(std::chrono::nanoseconds waited)
{
    const int64_t sample = std::clamp<int64_t>(waited.count(), 0, 4 * kLongestWatchNs);
    m_typicalNs += (sample - m_typicalNs) / 8;
}

} // namespace plat
