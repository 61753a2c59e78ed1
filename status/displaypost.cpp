#include "status/displaypost.h"

#include "cardlib/maindlg.h"
#include "control/controldlg.h"
#include "status/statusdlg.h"

#include <QString>

namespace status {

void PostStreamDisplay(const PollTargets& targets, StreamDisplay display)
{
    if (CStatusDlg* dlg = targets.statusDlg) {
        dlg->PostToUi([dlg, leds = std::move(display.leds), texts = std::move(display.texts)] {
            for (const auto& [id, state] : leds) {
                if (CLightctrl1* led = dlg->Led(id))
                    led->SetState(state);
            }
            for (const auto& [id, text] : texts)
                dlg->SetItemText(id, QString::fromStdString(text));
        });
    }
    if (control::CControlDlg* dlg = targets.controlDlg; dlg && !display.choices.empty()) {
        // Selection from the program: no handler runs, nothing is sent.
        dlg->PostToUi([dlg, choices = std::move(display.choices)] {
            for (int id : choices)
                dlg->CheckButton(id);
        });
    }
}

void StepHeartbeat(bool& tick)
{
    tick = !tick;
    if (g_pMainDlg)
        g_pMainDlg->SetFieldText(IDC_HEARTBEAT, tick ? "tick" : "tock");
}

} // namespace status
