#pragma once
// Forms 101 (Stream Status), 131 (card About) and 100 (program About box),
// with the programs' differences as data.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/form.h"

namespace status {

enum class StatusFormVariant {
    Standard,   // 36 LEDs (VORNRecord, VORNReplay, VORNInterrupt)
    Command,    // adds stream B's "High Z" label and LED 1091 (VORNCommand)
};

enum class CardAboutVariant {
    ThreeFields,   // Card Number, Version, Revision (VORNRecord, VORNReplay)
    OneField37,    // Card Number only, 37 units wide (VORNInterrupt)
    OneField129,   // Card Number only, 129 units wide (VORNCommand)
};

// The 20-byte initialisation record of every LED item: a zero word, the
// persistence version 0x00010000, the extent 291 x 291 (0.01 mm) and a zero
// stock-property mask, little-endian 32-bit words. It holds no State.
const std::vector<uint8_t>& LedInitRecord();

ui::Form StatusForm(StatusFormVariant variant);
ui::Form CardAboutForm(CardAboutVariant variant);
// programName: "VORNRecord", "VORNReplay", "VORNInterrupt", "VORNCommand".
ui::Form AboutBoxForm(const std::string& programName);

// The LED ids of a Stream Status form, in form order.
std::vector<int> StatusLedIds(StatusFormVariant variant);

} // namespace status
