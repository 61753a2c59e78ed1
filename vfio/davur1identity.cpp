/*
 * Decides whether a PCI function is the card by two separate tests: its ids against a pattern
 * fixed at construction, and its BARs against the card's layout. The pattern is the built-in one
 * unless the override text parses as two hex numbers. Text that does not parse only sets a flag,
 * which IdsText() turns into a note for the operator.
 */
#include "vfio/davur1identity.h"

#include <cstdio>
#include <cstdlib>

namespace vfio {

namespace {

bool ParseHex16(const std::string& text, uint16_t* value)
{
    if (text.empty() || text.size() > 4)
        return false;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 16);
    // strtoul accepts a sign and would turn "-1" into a huge number that the cast cuts to ffff, so
    // signs are refused here. With four digits at most, the largest value is ffff and the cast
    // loses nothing.
    if (*end != '\0' || text[0] == '-' || text[0] == '+')
        return false;
    *value = static_cast<uint16_t>(number);
    return true;
}

} // namespace

CDavur1Identity CDavur1Identity::FromEnvironment()
{
    const char* value = std::getenv("VORN_PCI_ID");
    return CDavur1Identity(value != nullptr ? value : "");
}

CDavur1Identity::CDavur1Identity(std::string overrideText)
{
    if (overrideText.empty())
        return;
    const size_t colon = overrideText.find(':');
    uint16_t vendor = 0, device = 0;
    // Both halves must parse before m_id changes, so "10e8:zz" leaves the table in force.
    if (colon == std::string::npos || !ParseHex16(overrideText.substr(0, colon), &vendor)
        || !ParseHex16(overrideText.substr(colon + 1), &device)) {
        m_bOverrideInvalid = true;
        return;
    }
    m_id = {vendor, device};
}

bool CDavur1Identity::IdsMatch(uint16_t vendor, uint16_t device) const
{
    // kAnyDeviceId is -1, which no 16-bit id equals, so an override with device ffff still means
    // that one id.
    return vendor == m_id.vendor && (m_id.device == kAnyDeviceId || device == m_id.device);
}

std::string CDavur1Identity::IdsText() const
{
    std::string text;
    if (m_id.device == kAnyDeviceId) {
        char any[16];
        std::snprintf(any, sizeof(any), "%04x:any", m_id.vendor);
        text = any;
    } else {
        text = IdText(m_id.vendor, static_cast<uint16_t>(m_id.device));
    }
    if (m_bOverrideInvalid)
        text += " (VORN_PCI_ID is no vvvv:dddd and is left out)";
    return text;
}

bool CDavur1Identity::LayoutMatches(const PciBar bars[kBarCount], std::string* why)
{
    int ports = 0, memories = 0;
    uint64_t firstPortBytes = 0;
    for (int bar = 0; bar < kBarCount; ++bar) {
        if (bars[bar].size == 0)
            continue;
        if (bars[bar].io) {
            // Only the lowest-numbered port BAR is measured, as that is where the controller's
            // registers are expected.
            if (ports == 0)
                firstPortBytes = bars[bar].size;
            ++ports;
        } else {
            ++memories;
        }
    }
    char text[160];
    if (ports != kDavur1PortRanges || memories != kDavur1MemoryRanges) {
        std::snprintf(text, sizeof(text), "it has %d I/O port and %d memory ranges where the card has %d and %d",
                      ports, memories, kDavur1PortRanges, kDavur1MemoryRanges);
        *why = text;
        return false;
    }
    if (firstPortBytes < kOperationRegistersBytes) {
        std::snprintf(text, sizeof(text),
                      "its first I/O port range has %llu bytes, fewer than the controller's %llu bytes of registers",
                      static_cast<unsigned long long>(firstPortBytes),
                      static_cast<unsigned long long>(kOperationRegistersBytes));
        *why = text;
        return false;
    }
    return true;
}

} // namespace vfio
