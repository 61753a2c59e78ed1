#include "dab/bitform.h"

#include <cstring>

namespace dab {

const char* BitFormName(BitForm form)
{
    switch (form) {
    case BitForm::Normal: return "normal";
    case BitForm::Reversed: return "bit-reversed";
    case BitForm::Inverted: return "inverted";
    case BitForm::ReversedInverted: return "bit-reversed and inverted";
    }
    return "normal";
}

const char* BitFormKey(BitForm form)
{
    switch (form) {
    case BitForm::Normal: return "normal";
    case BitForm::Reversed: return "reversed";
    case BitForm::Inverted: return "inverted";
    case BitForm::ReversedInverted: return "reversed-inverted";
    }
    return "normal";
}

namespace {

// Eight bytes at a time: the three swaps of ReverseBits on every byte of a
// 64-bit word (the compiler widens the loop further).
inline uint64_t ReverseBitsOfBytes(uint64_t w)
{
    w = (w & 0xF0F0F0F0F0F0F0F0ull) >> 4 | (w & 0x0F0F0F0F0F0F0F0Full) << 4;
    w = (w & 0xCCCCCCCCCCCCCCCCull) >> 2 | (w & 0x3333333333333333ull) << 2;
    return (w & 0xAAAAAAAAAAAAAAAAull) >> 1 | (w & 0x5555555555555555ull) << 1;
}

} // namespace

void ConvertBytes(BitForm form, const uint8_t* in, uint8_t* out, size_t length)
{
    const bool reverse = form == BitForm::Reversed || form == BitForm::ReversedInverted;
    const uint64_t invert = (form == BitForm::Inverted || form == BitForm::ReversedInverted) ? ~0ull : 0;
    if (!reverse && !invert) {
        if (in != out)
            std::memmove(out, in, length);
        return;
    }
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, in + i, 8);
        if (reverse)
            w = ReverseBitsOfBytes(w);
        w ^= invert;
        std::memcpy(out + i, &w, 8);
    }
    for (; i < length; ++i)
        out[i] = ConvertByte(form, in[i]);
}

} // namespace dab
