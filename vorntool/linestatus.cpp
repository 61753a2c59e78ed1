/*
 * Turns the card's raw status words into one CardLineStatus and writes that as text, JSON or
 * Prometheus metrics. DecodeLineStatus takes the card's own fields from the words and has each
 * stream decoded into the LEDs and texts of the dialog; TakeDisplay then picks out the named ones
 * and derives the flags. The formatters work from this record alone and not from the words, so the
 * three outputs agree on when a line is up or an alarm is lit.
 */
#include "vorntool/linestatus.h"

#include "status/cardnumber.h"
#include "status/pollerprofile.h"
#include "status/statusids.h"
#include "status/streamdecode.h"

#include <cstdio>
#include <cstring>

namespace vorntool {

namespace {

using namespace status;

// The page has to go before a version is shown: 0x30000012 becomes 0x12.
constexpr uint32_t kContentMask = 0x0FFFFFFF;   // the top four bits carry the answer's page

// Ties a dialog control id to the name used in the output. The names become JSON keys and
// Prometheus label values, so renaming one breaks whoever reads those; TakeDisplay also looks up
// "signal", "ais", "full" and "alarm" by name.
struct LedKey {
    int id;
    const char* key;
};

// The Stream Status dialog's LEDs of each stream, frame by frame.
constexpr LedKey kLedsA[] = {
    {IDC_LED_A_TRIGGER, "trigger"}, {IDC_LED_A_RESET, "reset"},   {IDC_LED_A_FULL, "full"},
    {IDC_LED_A_HALF, "half"},       {IDC_LED_A_EMPTY, "empty"},   {IDC_LED_A_ACTIVE, "active"},
    {IDC_LED_A_ETOE, "etoe"},       {IDC_LED_A_RECORD, "record"}, {IDC_LED_A_INTCLK, "internalClock"},
    {IDC_LED_A_G704, "g704"},       {IDC_LED_A_F0, "f0"},         {IDC_LED_A_F1, "f1"},
    {IDC_LED_A_OUTPUT, "output"},   {IDC_LED_HIGHZ, "highZ"},    {IDC_LED_A_ALARM, "alarm"},
    {IDC_LED_A_SIGNAL, "signal"},   {IDC_LED_A_AIS, "ais"},       {IDC_LED_A_FRAME, "frame"},
};
// Stream B has no highZ and no alarm row, so its LED list is two shorter, and the lookup of
// "alarm" finds nothing and gives false.
constexpr LedKey kLedsB[] = {
    {IDC_LED_B_TRIGGER, "trigger"}, {IDC_LED_B_RESET, "reset"},   {IDC_LED_B_FULL, "full"},
    {IDC_LED_B_HALF, "half"},       {IDC_LED_B_EMPTY, "empty"},   {IDC_LED_B_ACTIVE, "active"},
    {IDC_LED_B_ETOE, "etoe"},       {IDC_LED_B_RECORD, "record"}, {IDC_LED_B_INTCLK, "internalClock"},
    {IDC_LED_B_G704, "g704"},       {IDC_LED_B_F0, "f0"},         {IDC_LED_B_F1, "f1"},
    {IDC_LED_B_OUTPUT, "output"},   {IDC_LED_B_SIGNAL, "signal"}, {IDC_LED_B_AIS, "ais"},
    {IDC_LED_B_FRAME, "frame"},
};

// Fills one stream's status from its decoded display. The outer loop runs over the key table, so
// the LEDs come out in the table's order whatever order the decoder used, and an LED the display
// lacks is left out.
template <size_t N>
void TakeDisplay(const StreamDisplay& display, const LedKey (&keys)[N], int framingId, int remainingId,
                 StreamLineStatus& out, LedState* autoFrame)
{
    for (const LedKey& key : keys)
        for (const auto& [id, state] : display.leds)
            if (id == key.id)
                out.leds.emplace_back(key.key, state);
    // AutoFrame is one LED for the card, not for a stream. Only the call for stream A passes a
    // place for it; stream B passes null and the LED is ignored.
    for (const auto& [id, state] : display.leds)
        if (id == IDC_LED_AUTOFRAME && autoFrame)
            *autoFrame = state;
    // A text the display does not contain leaves its field as it was; an empty framing then makes
    // Up() false.
    for (const auto& [id, text] : display.texts) {
        if (id == framingId)
            out.framing = text;
        else if (id == remainingId)
            out.remaining = text;
    }
    // Reads the list filled above, so it has to come after that loop. Only red counts as lit:
    // green, off and a missing LED all give false.
    const auto red = [&](const char* key) {
        for (const auto& [name, state] : out.leds)
            if (name == key)
                return state == LedRed;
        return false;
    };
    out.signalLost = red("signal");
    out.ais = red("ais");
    out.full = red("full");
    out.alarm = red("alarm");
}

// The longest result, 0x and eight digits, takes 11 bytes with its end mark and fits the buffer.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

} // namespace

// A line needs a signal, no AIS and a real framing. The two framing names are compared as text, so
// they must match the decoder's wording exactly. A full buffer or a lit alarm does not make a line
// count as down.
bool StreamLineStatus::Up() const
{
    return !signalLost && !ais && !framing.empty() && framing != "No Frame" && framing != "Reserved";
}

// The caller must supply at least the words up to index 9, and as many as the two stream decoders
// read. The card number goes to CardNumberText unmasked, while the versions and the revision lose
// their page bits here.
CardLineStatus DecodeLineStatus(const uint32_t* words)
{
    CardLineStatus status;
    status.cardNumber = CardNumberText(words[8], CardNumberFormat::Hex);
    status.logicVersion = words[6] & kContentMask;
    status.firmwareVersion = words[7] & kContentMask;
    status.boardRevision = words[9] & kContentMask;
    status.streams[0].name = 'A';
    status.streams[1].name = 'B';
    TakeDisplay(DecodeStreamA(words, kRecordPollerProfile), kLedsA, IDC_A_FRAMING_TYPE, IDC_A_REMAINING,
                status.streams[0], &status.autoFrame);
    TakeDisplay(DecodeStreamB(words, kRecordPollerProfile), kLedsB, IDC_B_FRAMING_TYPE, IDC_B_REMAINING,
                status.streams[1], nullptr);
    return status;
}

const char* LedStateName(LedState state)
{
    switch (state) {
    case LedRed: return "red";
    case LedGreen: return "green";
    case LedOff: return "off";
    }
    // Reached only by a value outside the three named states, which is shown as off.
    return "off";
}

// localtime_r fills the caller's own struct, so no shared buffer is involved. %z writes the offset
// without a colon, as in +0200.
std::string IsoLocalTime(std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

// Writes one line for the card, two for each stream and a result line. Faults are named only when
// present, so a good line stays short.
std::string FormatStatusText(const CardLineStatus& status)
{
    std::string text = "Card: number " + status.cardNumber + ", logic " + Hex(status.logicVersion) + ", firmware "
                       + Hex(status.firmwareVersion) + ", board revision " + Hex(status.boardRevision)
                       + ", AutoFrame " + LedStateName(status.autoFrame) + "\n";
    for (const StreamLineStatus& stream : status.streams) {
        text += std::string("Stream ") + stream.name + ": " + (stream.Up() ? "up" : "not up") + ", framing "
                + stream.framing + (stream.signalLost ? ", loss of signal" : "") + (stream.ais ? ", AIS" : "")
                + (stream.full ? ", buffer full (words lost)" : "") + (stream.alarm ? ", alarm" : "")
                + ", remaining " + stream.remaining + "\n  LEDs:";
        for (const auto& [key, state] : stream.leds)
            text += " " + key + " " + LedStateName(state) + ",";
        // Each LED adds a comma after itself; the last one is overwritten by the line's end.
        text.back() = '\n';
    }
    // When a line is down and an alarm is lit as well, the result says "alarm", because that is
    // tested first.
    text += std::string("Result: ")
            + (status.ExitCode() == 0 ? "both lines up" : (status.AlarmLit() ? "alarm" : "a line is not up")) + "\n";
    return text;
}

// The caller's function, if given, adds its own keys to the outermost object just before it is
// closed. It must close whatever it opens, or the last EndObject would end the wrong level.
std::string FormatStatusJson(const CardLineStatus& status, std::time_t when, bool compact,
                             const std::function<void(dab::CJsonWriter&)>& more)
{
    dab::CJsonWriter json(compact);
    json.BeginObject();
    json.Key("time").String(IsoLocalTime(when));
    json.Key("card");
    json.BeginObject();
    json.Key("number").String(status.cardNumber);
    json.Key("logic").String(Hex(status.logicVersion));
    json.Key("firmware").String(Hex(status.firmwareVersion));
    json.Key("revision").String(Hex(status.boardRevision));
    json.Key("autoframe").String(LedStateName(status.autoFrame));
    json.EndObject();
    json.Key("streams");
    json.BeginObject();
    for (const StreamLineStatus& stream : status.streams) {
        json.Key(std::string(1, stream.name));
        json.BeginObject();
        json.Key("up").Bool(stream.Up());
        json.Key("framing").String(stream.framing);
        json.Key("signalLost").Bool(stream.signalLost);
        json.Key("ais").Bool(stream.ais);
        json.Key("full").Bool(stream.full);
        json.Key("alarm").Bool(stream.alarm);
        json.Key("remaining").String(stream.remaining);
        json.Key("leds");
        json.BeginObject();
        for (const auto& [key, state] : stream.leds)
            json.Key(key).String(LedStateName(state));
        json.EndObject();
        json.EndObject();
    }
    json.EndObject();
    json.Key("bothUp").Bool(status.BothUp());
    json.Key("alarm").Bool(status.AlarmLit());
    // Calling an empty std::function throws, so a caller without extra keys needs this test.
    if (more)
        more(json);
    json.EndObject();
    return json.Text();
}

// Writes the Prometheus text format, which wants all samples of a metric together under its HELP
// and TYPE lines. That is why the loops go metric by metric and, inside each, stream by stream.
std::string FormatStatusPrometheus(const CardLineStatus& status, std::time_t when)
{
    std::string text;
    // Writes one yes-or-no metric with a sample per stream, for example vorn_ais{stream="A"} 0.
    // The last argument picks the flag from the stream.
    const auto metric = [&](const char* name, const char* help, const auto& values) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
        for (const StreamLineStatus& stream : status.streams)
            text += std::string(name) + "{stream=\"" + stream.name + "\"} " + (values(stream) ? "1" : "0") + "\n";
    };
    metric("vorn_line_up", "Whether the stream's line has a signal, no AIS and a framing.",
           [](const StreamLineStatus& s) { return s.Up(); });
    metric("vorn_signal_lost", "Loss of signal on the stream's line.",
           [](const StreamLineStatus& s) { return s.signalLost; });
    metric("vorn_ais", "Alarm indication signal on the stream's line.", [](const StreamLineStatus& s) { return s.ais; });
    metric("vorn_buffer_full", "The stream's buffer on the card is full: words are lost.",
           [](const StreamLineStatus& s) { return s.full; });
    metric("vorn_alarm_led", "The stream's Alarm LED is lit.", [](const StreamLineStatus& s) { return s.alarm; });
    // A sample's value must be a number, so the framing text goes into a label and the value is a
    // constant 1. When the framing changes, a new series begins.
    text += "# HELP vorn_framing_info The framing type of the stream's line.\n# TYPE vorn_framing_info gauge\n";
    for (const StreamLineStatus& stream : status.streams)
        text += std::string("vorn_framing_info{stream=\"") + stream.name + "\",framing=\"" + stream.framing + "\"} 1\n";
    // The sample is the number of the LedState itself, so the HELP text and the enum's values have
    // to stay in step.
    text += "# HELP vorn_led The Stream Status dialog's LEDs: 0 red, 1 green, 2 off.\n# TYPE vorn_led gauge\n";
    for (const StreamLineStatus& stream : status.streams)
        for (const auto& [key, state] : stream.leds)
            text += std::string("vorn_led{stream=\"") + stream.name + "\",led=\"" + key + "\"} "
                    + std::to_string(static_cast<int>(state)) + "\n";
    text += "# HELP vorn_card_info The card's number and versions.\n# TYPE vorn_card_info gauge\n";
    text += "vorn_card_info{number=\"" + status.cardNumber + "\",logic=\"" + Hex(status.logicVersion)
            + "\",firmware=\"" + Hex(status.firmwareVersion) + "\",revision=\"" + Hex(status.boardRevision)
            + "\"} 1\n";
    // One sample for the whole card, without a stream label, from the same AlarmLit() that the
    // text and JSON forms use.
    text += "# HELP vorn_status_alarm An alarm is lit on either line.\n# TYPE vorn_status_alarm gauge\n";
    text += std::string("vorn_status_alarm ") + (status.AlarmLit() ? "1" : "0") + "\n";
    // Gives the time passed in, in whole seconds, so that a monitor can tell an old status from a
    // fresh one. The cast gives to_string a fixed integer type whatever time_t is.
    text += "# HELP vorn_status_time_seconds When the card's status was read.\n# TYPE vorn_status_time_seconds gauge\n";
    text += "vorn_status_time_seconds " + std::to_string(static_cast<long long>(when)) + "\n";
    return text;
}

} // namespace vorntool
