#pragma once
// A card session without a display: the Open and Close steps of a program's
// session profile, run as its frame runs them but without the dialog's
// steps (button text, menu), with the status reader for either form of the
// status poller and the owner's engine for StartEngine and StopEngine. The
// main dialog is a CHeadlessDlg, installed as g_pMainDlg while the session
// is open, so that the card library, the workers and the engines report
// and send their control words as in the programs.
//
// Unlike the programs' Open, Open stops when the card cannot be opened
// (OpenDevice fails): there is nothing a command could do on it. The
// session is then closed again and Open says why.
#include "session/headlessdlg.h"
#include "session/sessionprofile.h"
#include "session/statusreader.h"

#include <functional>
#include <string>

namespace session {

class CHeadlessSession {
public:
    CHeadlessSession(const SessionProfile& profile, CHeadlessDlg& dlg);
    // Closes an open session.
    ~CHeadlessSession();
    CHeadlessSession(const CHeadlessSession&) = delete;
    CHeadlessSession& operator=(const CHeadlessSession&) = delete;

    // What StartEngine and StopEngine run (the owner's transfer engine).
    void SetEngine(std::function<void()> start, std::function<void()> stop);

    // The Open steps; false when the card could not be opened, with
    // OpenDevice's message in *failure ("Could not open DAVUR1 Device 2").
    bool Open(std::string* failure);
    // The Close steps (once; nothing when not open).
    void Close();
    bool IsOpen() const { return m_bOpen; }

    CHeadlessDlg& Dlg() { return m_dlg; }
    CStatusReader& Status() { return m_status; }

private:
    void RunOpenStep(OpenStep step);
    void RunCloseStep(CloseStep step);

    const SessionProfile& m_profile;
    CHeadlessDlg& m_dlg;
    CStatusReader m_status;
    std::function<void()> m_startEngine;
    std::function<void()> m_stopEngine;
    bool m_bOpen = false;
    uint32_t m_openResult = 0;
};

} // namespace session
