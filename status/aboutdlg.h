#pragma once
// The program About box (form 100), run modally from the main dialog's
// window-menu item and discarded afterwards.
#include <string>

#include "status/statusforms.h"
#include "ui/dialog.h"

namespace status {

class CAboutDlg : public ui::CDialog {
public:
    // programName: "VORNRecord", "VORNReplay", "VORNInterrupt", "VORNCommand".
    explicit CAboutDlg(const std::string& programName, QWidget* parent = nullptr);

    // Creates the window and runs it modally; "OK", Esc or the close box end it.
    int DoModal();
};

} // namespace status
