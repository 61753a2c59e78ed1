#include "status/cardabout.h"

#include "status/sdaboutdlg.h"
#include "status/statusids.h"
#include "status/statusword.h"

namespace status {

namespace {
constexpr int kCardNumberWord = 8;   // IncomingMailbox3,3
}

void ShowCardAbout(CSDAboutDlg& dialog, CardNumberFormat format)
{
    const uint32_t word = LoadCardStatus(kCardNumberWord);
    dialog.SetItemText(IDC_CARD_NUMBER, QString::fromStdString(CardNumberText(word, format)));
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

} // namespace status
