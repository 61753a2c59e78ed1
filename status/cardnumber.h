#pragma once
// The card number that the card reports in status word 8
// (IncomingMailbox3,3), as the programs show it.
#include <cstdint>
#include <string>

namespace status {

enum class CardNumberFormat {
    Hex,             // "%x": VORNRecord, VORNReplay, VORNInterrupt
    ZeroDotDecimal,  // "%d.%d" with 0 and the number: VORNCommand
};

// The status word AND 0x0FFFFFFF (the top four bits carry the answer's page).
std::string CardNumberText(uint32_t statusWord, CardNumberFormat format);

} // namespace status
