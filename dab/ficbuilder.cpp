#include "dab/ficbuilder.h"

#include "dab/crc16.h"
#include "dab/eti.h"

#include <algorithm>
#include <cstring>

namespace dab {

namespace {

constexpr size_t kLabelLength = 16;
constexpr size_t kSubchannelsPerFig = 9; // 3 bytes each after the extension byte
constexpr size_t kServicesPerFig = 5;    // 5 bytes each (SId, count, one component)
constexpr unsigned kCifCountPeriod = 5000;

std::vector<uint8_t> WithHeader(unsigned type, std::vector<uint8_t> data)
{
    data.insert(data.begin(), static_cast<uint8_t>(type << 5 | (data.size() & 0x1F)));
    return data;
}

void PutLabel(std::vector<uint8_t>& out, const std::string& label)
{
    const size_t length = std::min(label.size(), kLabelLength);
    for (size_t i = 0; i < kLabelLength; ++i)
        out.push_back(i < length ? static_cast<uint8_t>(label[i]) : ' ');
    // The short label: the first eight characters.
    const size_t shortLength = std::min<size_t>(length, 8);
    const uint16_t flags = static_cast<uint16_t>(0xFFFF0000u >> shortLength);
    out.push_back(static_cast<uint8_t>(flags >> 8));
    out.push_back(static_cast<uint8_t>(flags));
}

} // namespace

std::vector<uint8_t> Fig00(uint16_t eid, unsigned cifCount)
{
    cifCount %= kCifCountPeriod;
    // Change flags 0, alarm flag 0, CIF count high part (0..19), low part (0..249).
    return WithHeader(0, {0x00, static_cast<uint8_t>(eid >> 8), static_cast<uint8_t>(eid),
                          static_cast<uint8_t>(cifCount / 250), static_cast<uint8_t>(cifCount % 250)});
}

std::vector<uint8_t> Fig01(const std::vector<EnsemblePlan::Subchannel>& subchannels)
{
    std::vector<uint8_t> data{0x01};
    for (const EnsemblePlan::Subchannel& s : subchannels) {
        data.push_back(static_cast<uint8_t>((s.id & 0x3F) << 2 | ((s.start >> 8) & 0x03)));
        data.push_back(static_cast<uint8_t>(s.start));
        data.push_back(static_cast<uint8_t>(s.uepIndex & 0x3F));   // short form, table 0
    }
    return WithHeader(0, std::move(data));
}

std::vector<uint8_t> Fig02(const std::vector<EnsemblePlan::Service>& services)
{
    std::vector<uint8_t> data{0x02};   // programme services: 16-bit SIds
    for (const EnsemblePlan::Service& s : services) {
        data.push_back(static_cast<uint8_t>(s.sid >> 8));
        data.push_back(static_cast<uint8_t>(s.sid));
        data.push_back(0x01);   // local flag 0, no conditional access, one component
        data.push_back(0x00);   // TMId 0 (MSC stream audio), ASCTy 0 (MPEG-1 Layer II)
        data.push_back(static_cast<uint8_t>((s.subchannel & 0x3F) << 2 | 0x02));   // primary
    }
    return WithHeader(0, std::move(data));
}

std::vector<uint8_t> Fig10(uint16_t eid, const std::string& label)
{
    std::vector<uint8_t> data{0x00, static_cast<uint8_t>(eid >> 8), static_cast<uint8_t>(eid)};
    PutLabel(data, label);
    return WithHeader(1, std::move(data));
}

std::vector<uint8_t> Fig11(uint16_t sid, const std::string& label)
{
    std::vector<uint8_t> data{0x01, static_cast<uint8_t>(sid >> 8), static_cast<uint8_t>(sid)};
    PutLabel(data, label);
    return WithHeader(1, std::move(data));
}

void BuildFib(const std::vector<const std::vector<uint8_t>*>& figs, uint8_t* fib)
{
    std::memset(fib, 0, kFibSize);
    size_t at = 0;
    for (const std::vector<uint8_t>* fig : figs) {
        const size_t n = std::min(fig->size(), kFibDataSize - at);
        std::memcpy(fib + at, fig->data(), n);
        at += n;
    }
    if (at < kFibDataSize)
        fib[at] = 0xFF;
    const uint16_t crc = Crc16(fib, kFibDataSize);
    fib[kFibDataSize] = static_cast<uint8_t>(crc >> 8);
    fib[kFibDataSize + 1] = static_cast<uint8_t>(crc);
}

CFicBuilder::CFicBuilder(const EnsemblePlan& plan) : m_eid(plan.eid)
{
    for (size_t i = 0; i < plan.subchannels.size(); i += kSubchannelsPerFig) {
        const auto end = plan.subchannels.begin() + std::min(plan.subchannels.size(), i + kSubchannelsPerFig);
        m_carousel.push_back(Fig01({plan.subchannels.begin() + i, end}));
    }
    for (size_t i = 0; i < plan.services.size(); i += kServicesPerFig) {
        const auto end = plan.services.begin() + std::min(plan.services.size(), i + kServicesPerFig);
        m_carousel.push_back(Fig02({plan.services.begin() + i, end}));
    }
    m_carousel.push_back(Fig10(plan.eid, plan.label));
    for (const EnsemblePlan::Service& s : plan.services)
        m_carousel.push_back(Fig11(s.sid, s.label));

    // FIG 0/0 takes 6 bytes of the first FIB of each frame; the carousel
    // fills the rest, a FIG going to the next FIB when it does not fit.
    const size_t fig00 = Fig00(0, 0).size();
    m_schedule.resize(kFctPeriod);
    size_t next = 0;
    for (auto& frame : m_schedule)
        for (size_t fib = 0; fib < kFibsPerFrame; ++fib) {
            size_t space = kFibDataSize - (fib == 0 ? fig00 : 0);
            while (m_carousel[next].size() <= space && frame[fib].size() < m_carousel.size()) {
                frame[fib].push_back(static_cast<uint16_t>(next));
                space -= m_carousel[next].size();
                next = (next + 1) % m_carousel.size();
            }
        }
}

void CFicBuilder::BuildFic(uint64_t frame, uint8_t* fic) const
{
    const std::vector<uint8_t> fig00 = Fig00(m_eid, static_cast<unsigned>(frame % kCifCountPeriod));
    const auto& plan = m_schedule[frame % kFctPeriod];
    for (size_t fib = 0; fib < kFibsPerFrame; ++fib) {
        std::vector<const std::vector<uint8_t>*> figs;
        if (fib == 0)
            figs.push_back(&fig00);
        for (uint16_t index : plan[fib])
            figs.push_back(&m_carousel[index]);
        BuildFib(figs, fic + fib * kFibSize);
    }
}

} // namespace dab
