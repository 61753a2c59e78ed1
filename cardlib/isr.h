#pragma once
// The interrupt service list that the driver runs on every interrupt of the
// card: it reads ICSR, ignores an interrupt without status bits 16-21 (not
// the card's), acknowledges the bits by writing them back as 1, collects
// them, and its deferred part signals one interrupt event per collected
// cause (g_hIntEvents, session.h).
#include "driver/requests.h"
#include "platform/event.h"

#include <vector>

namespace cardlib {

constexpr int kIsrListItems = 74;  // 888 bytes

// The 74 items with the five event handles stored into items 60, 64, 66,
// 68 and 70 (indices IntEventDmaError .. IntEventMailboxOut).
std::vector<drv::ControlItem> BuildAmccIsrList(const plat::EventHandle events[5]);

} // namespace cardlib

// Builds the list with g_hIntEvents and hands it to the driver on
// g_hDevice. False (after "Error with ISR, error code <n>" in the error
// line) when the driver refuses it.
bool SetUpAmccIsr();
