#include "status/cardabout.h"

#include "status/sdaboutdlg.h"
#include "status/statusids.h"
#include "status/statusword.h"

#include <cstdio>

namespace status {

namespace {
// The top four bits carry the page of the accepted answer.
constexpr uint32_t kCardNumberMask = 0x0FFFFFFF;
constexpr int kCardNumberWord = 8;   // IncomingMailbox3,3
}

std::string CardNumberText(uint32_t statusWord, CardNumberFormat format)
{
    const uint32_t number = statusWord & kCardNumberMask;
    char text[32];
    if (format == CardNumberFormat::Hex)
        std::snprintf(text, sizeof text, "%x", number);
    else
        std::snprintf(text, sizeof text, "%d.%d", 0, static_cast<int>(number));
    return text;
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
