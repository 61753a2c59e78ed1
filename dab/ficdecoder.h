#pragma once
// Reads the FIBs of the fast information channel: checks each FIB's CRC
// and gathers what its FIGs tell into an EnsembleInfo. FIGs of other
// ensembles (OE set) and the types not listed in EnsembleInfo are stepped
// over; a FIG whose length runs past its FIB ends that FIB.
#include "dab/ensembleinfo.h"

#include <cstddef>
#include <cstdint>

namespace dab {

class CFicDecoder {
public:
    // One 32-byte FIB in the normal bit form. False (and nothing read) when
    // its CRC fails.
    bool FeedFib(const uint8_t* fib);
    // The FIC of one ETI frame: length / 32 FIBs. Returns the FIBs whose
    // CRC failed.
    unsigned FeedFic(const uint8_t* fic, size_t length);

    const EnsembleInfo& Ensemble() const { return m_info; }

private:
    void ReadFigs(const uint8_t* data, size_t length);
    void ReadFig0(const uint8_t* data, size_t length);
    void ReadFig1(const uint8_t* data, size_t length);
    void ReadSubchannels(const uint8_t* data, size_t length);
    void ReadServices(const uint8_t* data, size_t length, bool programme);
    FicService& Service(uint32_t sid, bool programme);

    EnsembleInfo m_info;
    FicService m_spare;   // takes what is said about services beyond the limit
};

// A label's 16 bytes as text, trailing spaces removed. The printable ASCII
// range, which the character sets of DAB labels share, is read as it is;
// any other byte shows as '?', so a label is always safe to print.
std::string DecodeLabel(const uint8_t* bytes);

} // namespace dab
