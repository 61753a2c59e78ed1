#pragma once
// Sub-channel sizes and protection of the DAB main service channel. A
// sub-channel occupies capacity units (CU, 64 bits of each CIF); how many
// depends on its bit rate and protection:
//   UEP (the short form of FIG 0/1, audio of MPEG Layer II): a table of 64
//   (bit rate, protection level 1..5, size) entries picked by its index;
//   EEP set A (long form, option 0), levels 1..4: 12, 8, 6, 4 CU per 8 kbit/s;
//   EEP set B (long form, option 1), levels 1..4: 27, 21, 18, 15 CU per 32 kbit/s.
// In ETI(NI) the stream characterisation's TPL names the protection as the
// multiplexers of the field write it: 0x10 | (level - 1) for UEP,
// 0x20 | option << 2 | (level - 1) for EEP.
#include <cstdint>
#include <string>

namespace dab {

struct UepEntry {
    uint16_t bitRate;   // kbit/s
    uint8_t level;      // protection level 1..5
    uint16_t size;      // CU
};

constexpr unsigned kUepTableSize = 64;
const UepEntry& UepTableEntry(unsigned index);
// The table index of a bit rate and level, or -1 when the table has none.
int UepTableIndex(unsigned bitRate, unsigned level);

// EEP: size in CU of a bit rate, and the bit rate a size carries (0 when the
// size does not fit the level's step). optionB selects set B.
unsigned EepSize(bool optionB, unsigned level, unsigned bitRate);
unsigned EepBitRate(bool optionB, unsigned level, unsigned size);

// How a sub-channel is protected, from FIG 0/1 or from a TPL.
struct Protection {
    bool known = false;
    bool uep = true;
    bool optionB = false;   // EEP set B
    unsigned level = 0;     // 1..5 (UEP), 1..4 (EEP)
};

Protection ProtectionFromTpl(uint8_t tpl);
uint8_t TplOf(const Protection& protection);
// "UEP 3", "EEP 3-A", "EEP 2-B", "unknown".
std::string ProtectionName(const Protection& protection);
// Size in CU of a bit rate with this protection (0 if no table entry fits).
unsigned SubchannelSize(const Protection& protection, unsigned bitRate);

// Capacity units of a CIF (every mode): 864.
constexpr unsigned kCifCapacityUnits = 864;

} // namespace dab
