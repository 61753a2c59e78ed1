#pragma once
// Which PCI functions count as a DAVUR1. The card's host interface is an
// AMCC controller, whose vendor id 0x10E8 it reports; the device ids of the
// card itself are not known, so the table takes any device id of that
// vendor. VORN_PCI_ID=vvvv:dddd (hex) replaces the table with one id. A
// function whose ids match counts only with the card's BAR layout as well:
// three I/O port ranges (the first, the controller's operation registers,
// of 64 bytes or more) and two memory ranges, as the card's configuration
// shows them (port ranges 0 to 2, memory ranges 0 and 1).
#include "vfio/pcifunction.h"

#include <cstdint>
#include <string>

namespace vfio {

constexpr uint16_t kAmccVendorId = 0x10E8;
constexpr int32_t kAnyDeviceId = -1;
constexpr int kDavur1PortRanges = 3;
constexpr int kDavur1MemoryRanges = 2;
constexpr uint64_t kOperationRegistersBytes = 0x40;

struct PciIdPattern {
    uint16_t vendor;
    int32_t device;   // kAnyDeviceId: every device id of the vendor
};

class CDavur1Identity {
public:
    // The table, or VORN_PCI_ID when it is set.
    static CDavur1Identity FromEnvironment();
    explicit CDavur1Identity(std::string overrideText = {});

    bool IdsMatch(uint16_t vendor, uint16_t device) const;
    // What counts, for a message: "10e8:any" or the override's id, with a
    // note when VORN_PCI_ID was left out.
    std::string IdsText() const;

    // Whether the BARs are the card's; if not, *why says what they are.
    static bool LayoutMatches(const PciBar bars[kBarCount], std::string* why);

private:
    PciIdPattern m_id{kAmccVendorId, kAnyDeviceId};
    bool m_bOverrideInvalid = false;
};

} // namespace vfio
