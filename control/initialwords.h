#pragma once
// InitialControlWords: puts the control words into their idle state at every
// Open, once the card is open and reset. It runs on the user-interface
// thread; controlDlg must be created, and mainDlg must be the dialog that
// g_pMainDlg names (the Command dialog's handlers send through g_pMainDlg).
//
// Both forms end with control word 2 = 0x1000283 and control word 4 equal
// to the last threshold write.
#include "cardlib/maindlg.h"

namespace control {

class CControlDlg;

enum class InitialWordsForm {
    // VORNRecord, VORNReplay: mailbox 2 0x1000240, 0x80; mailbox 4 0x81F
    // twice (thresholds 31 and 32); then "Terminate" and "Auto".
    RecordReplay,
    // VORNInterrupt, VORNCommand: mailbox 2 0x1000040, 0x280; mailbox 4
    // 0x820 twice (thresholds 32 and 32); then "Terminate" and "Auto".
    InterruptCommand,
};

void InitialControlWords(CMainDlgCore& mainDlg, CControlDlg& controlDlg, InitialWordsForm form);

} // namespace control
