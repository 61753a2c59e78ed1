#include "status/streamdecode.h"

#include "control/controlbits.h"
#include "control/controlids.h"
#include "control/framecode.h"
#include "status/statusids.h"

#include <cstdio>

namespace status {

namespace {

// Status word indices used by the passes.
constexpr int kFifoWord = 0;        // IncomingMailbox1,0
constexpr int kRemainingA = 2;      // IncomingMailbox2,1
constexpr int kRemainingB = 3;      // IncomingMailbox2,2
constexpr int kLineWord = 5;        // IncomingMailbox3,0
constexpr int kEchoWord = 10;       // IncomingMailbox3,5: echo of control word 2

// One LED driven by one bit: its state with the bit set and clear.
struct LedRule {
    uint32_t mask;
    int led;
    LedState set;
    LedState clear;
};

// A two-way echo item also selects a Command-dialog button.
struct ChoiceRule {
    uint32_t mask;
    int led;
    LedState set;
    LedState clear;
    int choiceSet;
    int choiceClear;
};

void ApplyRule(StreamDisplay& d, uint32_t word, const LedRule& rule)
{
    d.leds.emplace_back(rule.led, (word & rule.mask) ? rule.set : rule.clear);
}

void ApplyChoice(StreamDisplay& d, uint32_t word, const ChoiceRule& rule)
{
    const bool on = (word & rule.mask) != 0;
    d.leds.emplace_back(rule.led, on ? rule.set : rule.clear);
    d.choices.push_back(on ? rule.choiceSet : rule.choiceClear);
}

void ApplyFrameCodeChoice(StreamDisplay& d, uint32_t echo, control::Stream stream)
{
    if (auto code = control::DecodeFrameCode(stream, echo))
        d.choices.push_back(control::FrameCodeButton(stream, *code));
}

void FifoLeds(StreamDisplay& d, uint32_t word, bool streamA, const PollerProfile& profile)
{
    const LedState half = profile.halfLedRed ? LedRed : LedGreen;
    if (streamA) {
        const LedRule rules[] = {
            {1u << 4, IDC_LED_A_FULL, LedRed, LedOff},
            {1u << 8, IDC_LED_A_HALF, half, LedOff},
            {1u << 12, IDC_LED_A_EMPTY, LedRed, LedOff},
            {1u << 16, IDC_LED_A_TRIGGER, LedRed, LedOff},
            {1u << 20, IDC_LED_A_ALARM, LedRed, LedOff},
        };
        for (const auto& r : rules)
            ApplyRule(d, word, r);
    } else {
        const LedRule rules[] = {
            {1u << 5, IDC_LED_B_FULL, LedRed, LedOff},
            {1u << 9, IDC_LED_B_HALF, half, LedOff},
            {1u << 13, IDC_LED_B_EMPTY, LedRed, LedOff},
            {1u << 17, IDC_LED_B_TRIGGER, LedRed, LedOff},
        };
        for (const auto& r : rules)
            ApplyRule(d, word, r);
    }
}

// Line status: bits 0/1 signal lost, 4/5 AIS, 6/7 G.704 alignment; the
// framing type from alignment, STI (8/10) and DAB framing (9/11).
void LineStatus(StreamDisplay& d, uint32_t word, bool streamA)
{
    const int s = streamA ? 0 : 1;
    const LedRule rules[] = {
        {1u << (0 + s), streamA ? IDC_LED_A_SIGNAL : IDC_LED_B_SIGNAL, LedRed, LedGreen},
        {1u << (4 + s), streamA ? IDC_LED_A_AIS : IDC_LED_B_AIS, LedRed, LedGreen},
        {1u << (6 + s), streamA ? IDC_LED_A_FRAME : IDC_LED_B_FRAME, LedGreen, LedRed},
    };
    for (const auto& r : rules)
        ApplyRule(d, word, r);
    const bool alignment = (word & (1u << (6 + s))) != 0;
    const bool sti = (word & (1u << (streamA ? 8 : 10))) != 0;
    const bool dab = (word & (1u << (streamA ? 9 : 11))) != 0;
    d.texts.emplace_back(streamA ? IDC_A_FRAMING_TYPE : IDC_B_FRAMING_TYPE,
                         FramingTypeText(alignment, sti, dab));
}

} // namespace

const char* FramingTypeText(bool g704Alignment, bool sti, bool dabFraming)
{
    if (sti && !dabFraming)
        return "Reserved";
    if (g704Alignment)
        return dabFraming ? (sti ? "STI/NA" : "ETI/NA") : "G.704";
    return dabFraming ? (sti ? "STI/NI" : "ETI/NI") : "No Frame";
}

std::string RemainingText(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", word & 0x3FFFFu);
    return text;
}

StreamDisplay DecodeStreamA(const uint32_t* words, const PollerProfile& profile)
{
    using namespace control;
    StreamDisplay d;
    FifoLeds(d, words[kFifoWord], true, profile);
    LineStatus(d, words[kLineWord], true);

    const uint32_t echo = words[kEchoWord];
    ApplyRule(d, echo, {CW2_A_RESET, IDC_LED_A_RESET, LedOff, LedRed});
    ApplyRule(d, echo, {CW2_A_ACTIVE, IDC_LED_A_ACTIVE, LedRed, LedOff});
    ApplyRule(d, echo, {CW2_A_RECORD, IDC_LED_A_RECORD, LedRed, LedOff});
    ApplyChoice(d, echo, {CW2_A_INTCLK, IDC_LED_A_INTCLK, LedRed, LedOff,
                          IDC_A_CLOCK_INTERNAL, IDC_A_CLOCK_EXTERNAL});
    ApplyChoice(d, echo, {CW2_A_BYPASS, IDC_LED_A_ETOE, LedRed, LedOff,
                          IDC_A_BYPASS_ON, IDC_A_BYPASS_OFF});
    ApplyChoice(d, echo, {CW2_A_INHIBIT, IDC_LED_A_OUTPUT, LedRed, LedOff,
                          IDC_A_OUTPUT_INHIBIT, IDC_A_OUTPUT_NORMAL});
    ApplyChoice(d, echo, {CW2_TERMINATE, IDC_LED_HIGHZ, LedOff, LedRed,
                          IDC_IMPEDANCE_TERMINATE, IDC_IMPEDANCE_HIGH});
    ApplyChoice(d, echo, {CW2_AUTOFRAME, IDC_LED_AUTOFRAME, LedRed, LedOff,
                          IDC_FRAMING_AUTO, IDC_FRAMING_MANUAL});
    // Under automatic framing the card chooses stream A's framing itself:
    // its "G704" LED and frame-code choice keep their last values.
    if (!(echo & CW2_AUTOFRAME)) {
        ApplyRule(d, echo, {CW2_A_G704, IDC_LED_A_G704, LedRed, LedOff});
        ApplyFrameCodeChoice(d, echo, Stream::A);
    }
    ApplyRule(d, echo, {CW2_A_F0, IDC_LED_A_F0, LedRed, LedOff});
    ApplyRule(d, echo, {CW2_A_F1, IDC_LED_A_F1, LedRed, LedOff});

    d.texts.emplace_back(IDC_A_REMAINING, RemainingText(words[kRemainingA]));
    return d;
}

StreamDisplay DecodeStreamB(const uint32_t* words, const PollerProfile& profile)
{
    using namespace control;
    StreamDisplay d;
    FifoLeds(d, words[kFifoWord], false, profile);
    LineStatus(d, words[kLineWord], false);

    const uint32_t echo = words[kEchoWord];
    ApplyRule(d, echo, {CW2_B_RESET, IDC_LED_B_RESET, LedOff, LedRed});
    ApplyRule(d, echo, {CW2_B_ACTIVE, IDC_LED_B_ACTIVE, LedRed, LedOff});
    ApplyRule(d, echo, {CW2_B_RECORD, IDC_LED_B_RECORD, LedRed, LedOff});
    ApplyChoice(d, echo, {CW2_B_INTCLK, IDC_LED_B_INTCLK, LedRed, LedOff,
                          IDC_B_CLOCK_INTERNAL, IDC_B_CLOCK_EXTERNAL});
    ApplyChoice(d, echo, {CW2_B_BYPASS, IDC_LED_B_ETOE, LedRed, LedOff,
                          IDC_B_BYPASS_ON, IDC_B_BYPASS_OFF});
    ApplyChoice(d, echo, {CW2_B_INHIBIT, IDC_LED_B_OUTPUT, LedRed, LedOff,
                          IDC_B_OUTPUT_INHIBIT, IDC_B_OUTPUT_NORMAL});
    ApplyRule(d, echo, {CW2_B_F0, IDC_LED_B_F0, LedRed, LedOff});
    ApplyRule(d, echo, {CW2_B_F1, IDC_LED_B_F1, LedRed, LedOff});
    ApplyRule(d, echo, {CW2_B_G704, IDC_LED_B_G704, LedRed, LedOff});
    ApplyFrameCodeChoice(d, echo, Stream::B);

    d.texts.emplace_back(IDC_B_REMAINING, RemainingText(words[kRemainingB]));
    return d;
}

} // namespace status
