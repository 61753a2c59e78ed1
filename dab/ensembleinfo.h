#pragma once
// What the fast information channel says about an ensemble: its identifier
// and label (FIG 0/0, FIG 1/0), the sub-channel organisation (FIG 0/1), and
// its services with their components (FIG 0/2) and labels (FIG 1/1).
#include "dab/subchannel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dab {

struct FicSubchannel {
    uint8_t id = 0;
    uint16_t start = 0;       // start address, CU
    uint16_t size = 0;        // CU
    Protection protection;
    bool shortForm = true;    // UEP table index (short form) or EEP (long form)
    uint8_t tableIndex = 0;   // short form only
    unsigned bitRate = 0;     // kbit/s, 0 when the size fits no bit rate
};

// Transport mechanism of a service component (FIG 0/2 TMId).
enum class ComponentMode : uint8_t { StreamAudio = 0, StreamData = 1, Fidc = 2, PacketData = 3 };

struct FicComponent {
    ComponentMode mode = ComponentMode::StreamAudio;
    uint8_t type = 0;          // ASCTy (audio), DSCTy (data), FIDCId
    uint16_t subchannel = 0;   // SubChId; the service component identifier for packet data
    bool primary = false;
};

struct FicService {
    uint32_t sid = 0;
    bool programme = true;     // 16-bit SId; data services have 32 bits
    bool labelSeen = false;
    std::string label;         // trailing spaces removed
    std::array<uint8_t, 16> labelBytes{};   // the label as the FIC sends it
    std::vector<FicComponent> components;
};

struct EnsembleInfo {
    bool eidSeen = false;
    uint16_t eid = 0;
    bool labelSeen = false;
    std::string label;
    std::array<uint8_t, 16> labelBytes{};
    std::vector<FicSubchannel> subchannels;   // by identifier
    std::vector<FicService> services;         // in the order the FIC first named them
};

// "audio, MPEG-1 Layer II", "audio, DAB+", "data stream", "packet data",
// "FIDC", with the type number where it is not one of those.
std::string ComponentDescription(const FicComponent& component);

} // namespace dab
