#pragma once
// The "About" command (32773): the card number from status word 8
// (IncomingMailbox3,3) AND 0x0FFFFFFF into field 1056 of the card About
// dialog, which is then shown and activated.
#include "status/cardnumber.h"

namespace status {

class CSDAboutDlg;

// Reads g_adwCardStatus[8], sets field 1056, shows and activates the dialog.
// User-interface thread; the dialog must be created.
void ShowCardAbout(CSDAboutDlg& dialog, CardNumberFormat format);

} // namespace status
