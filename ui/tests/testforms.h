#pragma once
// Small forms for the toolkit tests.
#include "ui/form.h"

namespace uitest {

constexpr const char* kTestClassId = "{6D1F0C52-8A31-4E77-9B1A-2C4E5F607182}";

// The hosted test control's initialisation record: a zero word, version
// 0x00010000, extent 291 x 291, zero stock mask (little-endian words).
std::vector<uint8_t> InitRecord(uint32_t version = 0x00010000);

// A secondary dialog: labels, a push button, a two-button group, a
// six-button group, two trackbars and a hosted item (id 300).
ui::Form SampleForm(const std::string& hostedClassId = kTestClassId);

// A main dialog: default push button 1001, a label 1002, menu 129.
ui::Form MainForm();

} // namespace uitest
