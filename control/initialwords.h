#pragma once
// InitialControlWords: puts the control words into their idle state at every
// Open, once the card is open and reset, and the Command dialog's trackbars
// and choices with them. It runs on the user-interface thread; controlDlg
// must be created, and mainDlg must be the dialog that g_pMainDlg names (the
// Command dialog's handlers send through g_pMainDlg).
//
// Both forms end with control word 2 = 0x1000283 and control word 4 equal
// to the last threshold write.
#include "cardlib/maindlg.h"
#include "control/controlwords.h"

namespace control {

class CControlDlg;

void InitialControlWords(CMainDlgCore& mainDlg, CControlDlg& controlDlg, InitialWordsForm form);

} // namespace control
