#pragma once
// The card's status as the Stream Status dialog shows it, for a monitor:
// the twelve status words decoded by the dialog's own decoding
// (status/streamdecode.h) into the LEDs of each stream and their texts, the
// line conditions those LEDs stand for, the card's number and versions,
// and the three forms a monitor reads: text, one JSON object (or one line
// of JSON Lines), and the node_exporter textfile-collector format.
//
// A line is up when it has a signal, no AIS and a framing (a framing type
// other than "No Frame" and "Reserved"); an alarm is a loss of signal, AIS,
// a full buffer (the card lost words) or the Alarm LED.
#include "dab/jsonwriter.h"
#include "status/ledstate.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vorntool {

struct StreamLineStatus {
    char name = 'A';
    std::string framing;            // "ETI/NI", the dialog's framing type
    std::string remaining;          // words waiting, the dialog's hexadecimal text
    bool signalLost = false;
    bool ais = false;
    bool full = false;
    bool alarm = false;
    // The stream's LEDs in the dialog's order: a key ("signal") and state.
    std::vector<std::pair<std::string, status::LedState>> leds;

    bool Up() const;
    bool AlarmLit() const { return signalLost || ais || full || alarm; }
};

struct CardLineStatus {
    std::string cardNumber;         // "12a"
    uint32_t logicVersion = 0;
    uint32_t firmwareVersion = 0;
    uint32_t boardRevision = 0;
    status::LedState autoFrame = status::LedRed;
    StreamLineStatus streams[2];

    bool BothUp() const { return streams[0].Up() && streams[1].Up(); }
    bool AlarmLit() const { return streams[0].AlarmLit() || streams[1].AlarmLit(); }
    // 0 both lines up with a framing and no alarm, otherwise 1.
    int ExitCode() const { return BothUp() && !AlarmLit() ? 0 : 1; }
};

// words: the twelve status words (g_adwCardStatus order).
CardLineStatus DecodeLineStatus(const uint32_t* words);

// "red", "green", "off".
const char* LedStateName(status::LedState state);
// Local time as ISO 8601 with its offset: "2024-05-01T14:03:07+0200".
std::string IsoLocalTime(std::time_t when);

std::string FormatStatusText(const CardLineStatus& status);
// One JSON object; more, when given, writes more members at its end.
std::string FormatStatusJson(const CardLineStatus& status, std::time_t when, bool compact,
                             const std::function<void(dab::CJsonWriter&)>& more = {});
std::string FormatStatusPrometheus(const CardLineStatus& status, std::time_t when);

} // namespace vorntool
