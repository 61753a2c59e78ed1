#pragma once
// The card settings that the Command dialog's choices send and that every
// Open puts into their idle state, as control-word changes without the
// dialog: each one change-and-send of the main dialog's shadows under the
// control-word lock (g_pMainDlg, or the one given). The Command dialog's
// handlers and the programs without a dialog send through these.
#include "cardlib/maindlg.h"

#include <cstdint>

namespace control {

// Which initial words an Open sends.
enum class InitialWordsForm {
    // VORNRecord, VORNReplay: mailbox 2 0x1000240, 0x80; mailbox 4 0x81F
    // twice (thresholds 31 and 32); then "Terminate" and "Auto".
    RecordReplay,
    // VORNInterrupt, VORNCommand: mailbox 2 0x1000040, 0x280; mailbox 4
    // 0x820 twice (thresholds 32 and 32); then "Terminate" and "Auto".
    InterruptCommand,
};

// The FIFO thresholds that the initial words give both streams.
struct InitialThresholds {
    int lower;
    int upper;
};
InitialThresholds InitialThresholdsOf(InitialWordsForm form);

// One change-and-send of control word 2 through g_pMainDlg.
void ChangeControl2(uint32_t clear, uint32_t set);
// Sets or clears bits of control word 2 in one send.
void SendControl2Bits(uint32_t bits, bool set);
// Automatic framing on or off, then both streams inactive and in reset,
// then stream A out of reset and both active (stream B's reset stays set):
// three sends of control word 2.
void SendFraming(bool automatic);
// Input impedance: terminated (CW2_TERMINATE set) or high.
void SendImpedance(bool terminate);
// Both threshold fields of control word 4 in one send; each position is
// sent as 0 to 63 (a 6-bit field).
void SendThresholds(int lower, int upper);

// The initial words of an Open (its shadows set to 0 first), as the
// Command dialog's InitialControlWords sends them, without the dialog.
// mainDlg must be the dialog that g_pMainDlg names.
void SendInitialControlWords(CMainDlgCore& mainDlg, InitialWordsForm form);

} // namespace control
