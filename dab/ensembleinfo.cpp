#include "dab/ensembleinfo.h"

namespace dab {

std::string ComponentDescription(const FicComponent& c)
{
    switch (c.mode) {
    case ComponentMode::StreamAudio:
        if (c.type == 0)
            return "audio, MPEG-1 Layer II";
        if (c.type == 63)
            return "audio, DAB+";
        return "audio, type " + std::to_string(c.type);
    case ComponentMode::StreamData:
        return "data stream, type " + std::to_string(c.type);
    case ComponentMode::Fidc:
        return "FIDC " + std::to_string(c.type);
    case ComponentMode::PacketData:
        return "packet data";
    }
    return "unknown";
}

} // namespace dab
