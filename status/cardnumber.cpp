#include "status/cardnumber.h"

#include <cstdio>

namespace status {

namespace {
// The top four bits carry the page of the accepted answer.
constexpr uint32_t kCardNumberMask = 0x0FFFFFFF;
}

std::string CardNumberText(uint32_t statusWord, CardNumberFormat format)
{
    const uint32_t number = statusWord & kCardNumberMask;
    char text[32];
    if (format == CardNumberFormat::Hex)
        std::snprintf(text, sizeof text, "%x", number);
    else
        std::snprintf(text, sizeof text, "%d.%d", 0, static_cast<int>(number));
    return text;
}

} // namespace status
