#pragma once
// Builds the ETI(NI) frames of a test ensemble in transmission mode I: one
// DAB audio service per sub-channel, each sub-channel 128 kbit/s with UEP
// protection level 3 (96 CU, 48 64-bit words a frame, one MPEG-1 Layer II
// frame of 384 bytes every 24 ms), placed one after the other from CU 0.
// FCT and FP (FCT mod 8) run on with the frame number, FSYNC alternates,
// TIST is null, and the FIC comes from CFicBuilder; everything about a
// frame but its audio depends on the frame number modulo 250 (and the FIC's
// CIF count modulo 5000).
#include "dab/ficbuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dab {

constexpr unsigned kTestBitRate = 128;        // kbit/s per service
constexpr unsigned kTestProtectionLevel = 3;  // UEP
constexpr size_t kTestAudioFrameBytes = 384;  // 128 kbit/s * 24 ms
// 864 CU of a CIF over 96 CU per service.
constexpr unsigned kMaxTestServices = 9;
constexpr uint16_t kTestEnsembleId = 0xE100;  // services 0xE101, 0xE102, ...

// The ensemble of the given labels: sub-channel i carries service i.
EnsemblePlan TestEnsemblePlan(const std::string& ensembleLabel, const std::vector<std::string>& serviceLabels);

class CEtiMultiplexer {
public:
    explicit CEtiMultiplexer(const EnsemblePlan& plan);

    // Frame n of the stream into out (6144 bytes); audio[i] holds the 384
    // bytes of sub-channel i.
    void BuildFrame(uint64_t n, const uint8_t* const* audio, uint8_t* out) const;

    size_t Subchannels() const { return m_plan.subchannels.size(); }

private:
    EnsemblePlan m_plan;
    CFicBuilder m_fic;
};

} // namespace dab
