#include "platform/spinwait.h"

namespace plat {

namespace {

constexpr int32_t kShareOne = 1024;
constexpr int32_t kShareToWatch = kShareOne / 2;

} // namespace

WatchKind WatchAllowed()
{
    static CProcessorGauge gauge;
    return gauge.Verdict();
}

Watch CSpinSite::For(WatchKind allowed) const
{
    if (allowed == WatchKind::None || m_nShortShare < kShareToWatch)
        return {};
    return {allowed, allowed == WatchKind::Spin ? std::chrono::nanoseconds(kLongestWatch)
                                                : std::chrono::nanoseconds(kLongestYieldingWatch)};
}

void CSpinSite::Waited(std::chrono::nanoseconds waited)
{
    const int32_t sample = waited <= kLongestWatch ? kShareOne : 0;
    m_nShortShare += (sample - m_nShortShare) / 8;
}

} // namespace plat
