#include "control/framecode.h"

#include "control/controlbits.h"
#include "control/controlids.h"

namespace control {

namespace {

struct StreamFrameBits {
    uint32_t g704, f0, f1;
};

constexpr StreamFrameBits kBits[2] = {
    {CW2_A_G704, CW2_A_F0, CW2_A_F1},
    {CW2_B_G704, CW2_B_F0, CW2_B_F1},
};

// G704, F0, F1 of each code, in FrameCode order.
struct CodeRow {
    FrameCode code;
    bool g704, f0, f1;
    int buttonA, buttonB;
};

constexpr CodeRow kCodes[] = {
    {FrameCode::EtiNa,    true,  false, true,  IDC_A_ETI_NA,   IDC_B_ETI_NA},
    {FrameCode::StiNa,    true,  true,  true,  IDC_A_STI_NA,   IDC_B_STI_NA},
    {FrameCode::EtiNi,    false, false, true,  IDC_A_ETI_NI,   IDC_B_ETI_NI},
    {FrameCode::StiNi,    false, true,  true,  IDC_A_STI_NI,   IDC_B_STI_NI},
    {FrameCode::Unframed, false, false, false, IDC_A_UNFRAMED, IDC_B_UNFRAMED},
    {FrameCode::G704,     true,  false, false, IDC_A_G704,     IDC_B_G704},
};

const StreamFrameBits& BitsOf(Stream stream)
{
    return kBits[stream == Stream::A ? 0 : 1];
}

} // namespace

uint32_t FrameCodeMask(Stream stream)
{
    const auto& b = BitsOf(stream);
    return b.g704 | b.f0 | b.f1;
}

uint32_t FrameCodeBits(Stream stream, FrameCode code)
{
    const auto& b = BitsOf(stream);
    for (const auto& row : kCodes) {
        if (row.code == code)
            return (row.g704 ? b.g704 : 0) | (row.f0 ? b.f0 : 0) | (row.f1 ? b.f1 : 0);
    }
    return 0;
}

std::optional<FrameCode> DecodeFrameCode(Stream stream, uint32_t controlWord2)
{
    const auto& b = BitsOf(stream);
    const bool g704 = (controlWord2 & b.g704) != 0;
    const bool f0 = (controlWord2 & b.f0) != 0;
    const bool f1 = (controlWord2 & b.f1) != 0;
    for (const auto& row : kCodes) {
        if (row.g704 == g704 && row.f0 == f0 && row.f1 == f1)
            return row.code;
    }
    return std::nullopt;   // F0 without F1: "Reserved"
}

int FrameCodeButton(Stream stream, FrameCode code)
{
    for (const auto& row : kCodes) {
        if (row.code == code)
            return stream == Stream::A ? row.buttonA : row.buttonB;
    }
    return -1;
}

std::optional<FrameCode> FrameCodeOfButton(Stream stream, int buttonId)
{
    for (const auto& row : kCodes) {
        if ((stream == Stream::A ? row.buttonA : row.buttonB) == buttonId)
            return row.code;
    }
    return std::nullopt;
}

} // namespace control
