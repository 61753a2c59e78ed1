#include "dab/subchannel.h"

namespace dab {

namespace {

// Bit rates run from the weakest protection (level 5) to the strongest;
// 56 and 112 kbit/s have no level 1, 320 kbit/s no levels 1 and 3, and
// 384 kbit/s only levels 5, 3 and 1.
constexpr UepEntry kUep[kUepTableSize] = {
    {32, 5, 16},   {32, 4, 21},   {32, 3, 24},   {32, 2, 29},   {32, 1, 35},
    {48, 5, 24},   {48, 4, 29},   {48, 3, 35},   {48, 2, 42},   {48, 1, 52},
    {56, 5, 29},   {56, 4, 35},   {56, 3, 42},   {56, 2, 52},
    {64, 5, 32},   {64, 4, 42},   {64, 3, 48},   {64, 2, 58},   {64, 1, 70},
    {80, 5, 40},   {80, 4, 52},   {80, 3, 58},   {80, 2, 70},   {80, 1, 84},
    {96, 5, 48},   {96, 4, 58},   {96, 3, 70},   {96, 2, 84},   {96, 1, 104},
    {112, 5, 58},  {112, 4, 70},  {112, 3, 84},  {112, 2, 104},
    {128, 5, 64},  {128, 4, 84},  {128, 3, 96},  {128, 2, 116}, {128, 1, 140},
    {160, 5, 80},  {160, 4, 104}, {160, 3, 116}, {160, 2, 140}, {160, 1, 168},
    {192, 5, 96},  {192, 4, 116}, {192, 3, 140}, {192, 2, 168}, {192, 1, 208},
    {224, 5, 116}, {224, 4, 140}, {224, 3, 168}, {224, 2, 208}, {224, 1, 232},
    {256, 5, 128}, {256, 4, 168}, {256, 3, 192}, {256, 2, 232}, {256, 1, 280},
    {320, 5, 160}, {320, 4, 208}, {320, 2, 280},
    {384, 5, 192}, {384, 3, 280}, {384, 1, 416},
};

constexpr unsigned kEepAFactor[4] = {12, 8, 6, 4};    // CU per 8 kbit/s
constexpr unsigned kEepBFactor[4] = {27, 21, 18, 15}; // CU per 32 kbit/s

} // namespace

const UepEntry& UepTableEntry(unsigned index)
{
    return kUep[index < kUepTableSize ? index : 0];
}

int UepTableIndex(unsigned bitRate, unsigned level)
{
    for (unsigned i = 0; i < kUepTableSize; ++i)
        if (kUep[i].bitRate == bitRate && kUep[i].level == level)
            return static_cast<int>(i);
    return -1;
}

unsigned EepSize(bool optionB, unsigned level, unsigned bitRate)
{
    if (level < 1 || level > 4)
        return 0;
    if (optionB)
        return bitRate % 32 == 0 ? bitRate / 32 * kEepBFactor[level - 1] : 0;
    return bitRate % 8 == 0 ? bitRate / 8 * kEepAFactor[level - 1] : 0;
}

unsigned EepBitRate(bool optionB, unsigned level, unsigned size)
{
    if (level < 1 || level > 4)
        return 0;
    const unsigned factor = optionB ? kEepBFactor[level - 1] : kEepAFactor[level - 1];
    if (size % factor != 0)
        return 0;
    return size / factor * (optionB ? 32 : 8);
}

Protection ProtectionFromTpl(uint8_t tpl)
{
    Protection p;
    if (tpl & 0x20) {
        p.known = true;
        p.uep = false;
        p.optionB = ((tpl >> 2) & 0x07) == 1;
        p.level = (tpl & 0x03) + 1u;
    } else if (tpl & 0x10) {
        p.known = (tpl & 0x07) < 5;
        p.uep = true;
        p.level = (tpl & 0x07) + 1u;
    }
    return p;
}

uint8_t TplOf(const Protection& p)
{
    if (p.uep)
        return static_cast<uint8_t>(0x10 | ((p.level - 1) & 0x07));
    return static_cast<uint8_t>(0x20 | (p.optionB ? 1 : 0) << 2 | ((p.level - 1) & 0x03));
}

std::string ProtectionName(const Protection& p)
{
    if (!p.known)
        return "unknown";
    if (p.uep)
        return "UEP " + std::to_string(p.level);
    return "EEP " + std::to_string(p.level) + (p.optionB ? "-B" : "-A");
}

unsigned SubchannelSize(const Protection& p, unsigned bitRate)
{
    if (!p.known)
        return 0;
    if (p.uep) {
        const int index = UepTableIndex(bitRate, p.level);
        return index < 0 ? 0 : kUep[index].size;
    }
    return EepSize(p.optionB, p.level, bitRate);
}

} // namespace dab
