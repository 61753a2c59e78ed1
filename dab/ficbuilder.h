#pragma once
// The fast information channel of a small ensemble of programme services,
// one MSC stream audio component each: FIG 0/0 (ensemble, CIF count) in the
// first FIB of every frame, and a carousel of FIG 0/1 (sub-channels, short
// form), FIG 0/2 (services and components), FIG 1/0 (ensemble label) and
// FIG 1/1 (service labels) in the space left. The carousel restarts at FCT
// 0, so the FIC of a frame depends only on its FCT and its CIF count: a
// run of whole 250-frame periods repeats seamlessly.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dab {

struct EnsemblePlan {
    struct Subchannel {
        uint8_t id = 0;
        uint16_t start = 0;       // CU
        uint8_t uepIndex = 0;     // UEP table index (short form)
    };
    struct Service {
        uint16_t sid = 0;
        std::string label;        // up to 16 printable ASCII characters
        uint8_t subchannel = 0;   // its one audio component, MPEG-1 Layer II
    };
    uint16_t eid = 0;
    std::string label;
    std::vector<Subchannel> subchannels;
    std::vector<Service> services;
};

// The FIGs, each with its header byte.
std::vector<uint8_t> Fig00(uint16_t eid, unsigned cifCount);
std::vector<uint8_t> Fig01(const std::vector<EnsemblePlan::Subchannel>& subchannels);
std::vector<uint8_t> Fig02(const std::vector<EnsemblePlan::Service>& services);
std::vector<uint8_t> Fig10(uint16_t eid, const std::string& label);
std::vector<uint8_t> Fig11(uint16_t sid, const std::string& label);

// One FIB: the FIGs (at most 30 bytes together), the end marker 0xFF and
// 0x00 padding when space is left, and the CRC.
void BuildFib(const std::vector<const std::vector<uint8_t>*>& figs, uint8_t* fib);

class CFicBuilder {
public:
    // The FIC of transmission mode I: three FIBs (96 bytes) per frame.
    static constexpr size_t kFibsPerFrame = 3;
    static constexpr size_t kFicLength = 96;

    explicit CFicBuilder(const EnsemblePlan& plan);

    // The FIC of frame n of the stream (n = 0, 1, ...): FCT n mod 250, CIF
    // count n mod 5000.
    void BuildFic(uint64_t frame, uint8_t* fic) const;

private:
    uint16_t m_eid;
    std::vector<std::vector<uint8_t>> m_carousel;
    // For each FCT, the carousel FIGs of each of its three FIBs.
    std::vector<std::array<std::vector<uint16_t>, kFibsPerFrame>> m_schedule;
};

} // namespace dab
