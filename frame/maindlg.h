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

#include <chrono>
#include <map>
#include <mutex>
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

    // Texts of one field are shown at most once per this interval: the
    // message line of a fast recording takes a length per stored block,
    // many thousands a second, which nobody can read and which would keep
    // the user-interface thread busy.
    static constexpr std::chrono::milliseconds kFieldTextInterval{100};

    // Any thread: the text is queued to the user-interface thread; the
    // caller never waits. Texts are coalesced per field: the field shows
    // only the latest text written to it, the first after a quiet interval
    // at once and later ones no sooner than kFieldTextInterval after the
    // last shown. So the texts of one field land in the order they were
    // written and the last one always lands.
    void SetFieldText(int id, const std::string& text) override;
    // User-interface thread: every field's latest text that still waits for
    // its interval is shown now (for a picture or a test of what the fields
    // will show once the queued texts have landed).
    void ShowPendingFieldTexts();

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
    struct CFieldText {
        std::string latest;                 // not yet shown
        bool bQueued = false;               // a delivery is posted or timed
        std::chrono::steady_clock::time_point shown{};   // when a text last landed
    };
    // On the user-interface thread: shows the field's latest text, or waits
    // out the rest of its interval first.
    void DeliverFieldText(int id);

    CProgramApp& m_app;
    const ProgramProfile& m_profile;
    std::mutex m_fieldLock;
    std::map<int, CFieldText> m_fieldTexts;
};

} // namespace frame
