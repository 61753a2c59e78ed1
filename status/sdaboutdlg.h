#pragma once
// The card About dialog: shows the card number reported in status word
// IncomingMailbox3,3. Created hidden at program start; the operator's close
// only hides it.
#include "status/statusforms.h"
#include "ui/dialog.h"

namespace status {

class CSDAboutDlg : public ui::CDialog {
public:
    explicit CSDAboutDlg(CardAboutVariant variant = CardAboutVariant::ThreeFields,
                         QWidget* parent = nullptr);
    bool OnInitDialog() override;   // the program icon
};

} // namespace status
