#include "dab/etimultiplexer.h"

#include "dab/eti.h"
#include "dab/subchannel.h"

namespace dab {

EnsemblePlan TestEnsemblePlan(const std::string& ensembleLabel, const std::vector<std::string>& serviceLabels)
{
    EnsemblePlan plan;
    plan.eid = kTestEnsembleId;
    plan.label = ensembleLabel;
    const int index = UepTableIndex(kTestBitRate, kTestProtectionLevel);
    const unsigned size = UepTableEntry(static_cast<unsigned>(index)).size;
    for (size_t i = 0; i < serviceLabels.size(); ++i) {
        EnsemblePlan::Subchannel sub;
        sub.id = static_cast<uint8_t>(i);
        sub.start = static_cast<uint16_t>(i * size);
        sub.uepIndex = static_cast<uint8_t>(index);
        plan.subchannels.push_back(sub);
        EnsemblePlan::Service service;
        service.sid = static_cast<uint16_t>(kTestEnsembleId + 1 + i);
        service.label = serviceLabels[i];
        service.subchannel = sub.id;
        plan.services.push_back(service);
    }
    return plan;
}

CEtiMultiplexer::CEtiMultiplexer(const EnsemblePlan& plan) : m_plan(plan), m_fic(plan) {}

void CEtiMultiplexer::BuildFrame(uint64_t n, const uint8_t* const* audio, uint8_t* out) const
{
    uint8_t fic[CFicBuilder::kFicLength];
    m_fic.BuildFic(n, fic);
    EtiFrameContent c;
    c.fct = static_cast<uint8_t>(n % kFctPeriod);
    c.fp = static_cast<uint8_t>(c.fct % 8);
    c.mid = 1;
    c.fsyncB = (n % 2) == 1;
    c.fic = fic;
    Protection protection;
    protection.known = true;
    protection.uep = true;
    protection.level = kTestProtectionLevel;
    c.nst = static_cast<unsigned>(m_plan.subchannels.size());
    for (unsigned i = 0; i < c.nst; ++i) {
        c.streams[i].scid = m_plan.subchannels[i].id;
        c.streams[i].sad = m_plan.subchannels[i].start;
        c.streams[i].tpl = TplOf(protection);
        c.streams[i].stl = static_cast<uint16_t>(kTestAudioFrameBytes / 8);
        c.streamData[i] = audio ? audio[i] : nullptr;
    }
    BuildEtiFrame(c, out);
}

} // namespace dab
