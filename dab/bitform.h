#pragma once
// How the bits of a line's bytes reach the host. A card on a real E1 line
// may hand over each byte with its bit order reversed (the line's first bit
// in bit 0 instead of bit 7), with every bit inverted (a line whose
// polarity is crossed), or both. Each form is its own inverse, and reversal
// and inversion commute, so one table turns a byte of any form into the
// normal form and back.
#include <cstddef>
#include <cstdint>

namespace dab {

enum class BitForm : uint8_t {
    Normal = 0,
    Reversed = 1,           // bit order of every byte reversed
    Inverted = 2,           // every bit inverted
    ReversedInverted = 3,   // both
};

constexpr BitForm kBitForms[] = {BitForm::Normal, BitForm::Reversed, BitForm::Inverted, BitForm::ReversedInverted};

// "normal", "bit-reversed", "inverted", "bit-reversed and inverted".
const char* BitFormName(BitForm form);
// The short names of the JSON report: "normal", "reversed", "inverted",
// "reversed-inverted".
const char* BitFormKey(BitForm form);

constexpr uint8_t ReverseBits(uint8_t b)
{
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

constexpr uint8_t ConvertByte(BitForm form, uint8_t b)
{
    if (form == BitForm::Reversed || form == BitForm::ReversedInverted)
        b = ReverseBits(b);
    if (form == BitForm::Inverted || form == BitForm::ReversedInverted)
        b = static_cast<uint8_t>(~b);
    return b;
}

// Converts length bytes between the normal form and the given one (either
// way); in and out may be the same buffer.
void ConvertBytes(BitForm form, const uint8_t* in, uint8_t* out, size_t length);

} // namespace dab
