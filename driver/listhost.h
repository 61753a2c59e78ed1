#pragma once
// What a running register list reaches outside itself: the card's ports, the
// trace output, events, and whoever gives the section marks their meaning.
#include <cstdint>
#include <string>

namespace drv {

enum class MarkAction { Continue, Stop };

class IListHost {
public:
    virtual ~IListHost() = default;
    virtual uint32_t ReadPort(uint32_t ioAddress) = 0;
    virtual void WritePort(uint32_t ioAddress, uint32_t value) = 0;
    // One trace item's line, placeholder already filled in.
    virtual void TraceLine(uint32_t level, const std::string& line) = 0;
    // Whether a trace line of this level would be shown at all; a trace item
    // whose line would not be is stepped over without reading its text.
    virtual bool TraceShown(uint32_t level) const = 0;
    virtual void SignalEvent(uint32_t eventHandle) = 0;
    // A section mark (0x0001000A..0x00010015); Stop ends the run at the mark.
    virtual MarkAction OnMark(uint32_t command) = 0;
};

} // namespace drv
