#pragma once
// The main dialog every program of the suite shares: built from the
// program's main form (102 or 135) with menu 129, it owns the text fields
// that the card library and the workers report into (1002, 1003, 1004,
// 1062, 1063) and the control-word shadows (CMainDlgCore). Its Open/Close
// button (1001, also pressed by Enter) toggles the card session; the
// sequences themselves are the program's profile, run by CProgramApp.
#include "cardlib/maindlg.h"
#include "frame/programprofile.h"
#include "ui/dialog.h"

#include <string>

namespace frame {

class CProgramApp;

class CMainDlg : public ui::CDialog, public CMainDlgCore {
public:
    CMainDlg(CProgramApp& app, const ProgramProfile& profile);
    ~CMainDlg() override;

    // The toolkit's initialisation; the system-menu item 0x10 with string
    // 101 (offered in the context menu) opening the About box; the program
    // icon; the Open/Close button's handler.
    bool OnInitDialog() override;

    // Any thread: the text is queued to the user-interface thread, in the
    // order of the calls; the caller never waits.
    void SetFieldText(int id, const std::string& text) override;

    // Command 1001: loads a fresh copy of menu 129, inverts m_bOpen and runs
    // the program's Open or Close sequence on that copy.
    void OnOpenClose();

    // Puts the control words into their idle state through the Command
    // dialog, in the program's form (Open, once the card is open and reset).
    void InitialControlWords();

    // System command 0x10: the program's About box (dialog 100), modal.
    void OnAboutBox();

    // A fresh copy of menu 129 with its resource states.
    ui::CMenu LoadMenu() const;

    const ProgramProfile& Profile() const { return m_profile; }

    bool m_bOpen = false;  // a card session is open

private:
    CProgramApp& m_app;
    const ProgramProfile& m_profile;
};

} // namespace frame
