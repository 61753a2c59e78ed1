#pragma once
// Form 103, "Command": 28 choice buttons in ten exclusive groups, four
// threshold trackbars, their frames and labels. The four programs' forms
// have the same controls and texts; one table serves all of them.
#include "ui/form.h"

namespace control {

const ui::Form& ControlForm();

} // namespace control
