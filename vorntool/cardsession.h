#pragma once
// The card session of a vorntool command that works on the card (record,
// play, status): a program's session profile run without dialogs, the card
// library's messages kept for the command to print on standard error
// ("vorntool COMMAND: TEXT", between its progress lines), and the message
// of a card that cannot be opened.
#include "session/headlesssession.h"
#include "vorntool/progressline.h"
#include "vorntool/toolcommand.h"

#include <mutex>
#include <string>
#include <vector>

namespace vorntool {

class CCardSession {
public:
    CCardSession(const CCommandContext& context, const session::SessionProfile& profile);
    ~CCardSession();
    CCardSession(const CCardSession&) = delete;
    CCardSession& operator=(const CCardSession&) = delete;

    // Opens the card; when it cannot be opened, prints why (and how to
    // choose the simulated card when none is chosen) and returns false.
    bool Open();
    void Close();

    session::CHeadlessSession& Session() { return m_session; }
    session::CHeadlessDlg& Dlg() { return m_dlg; }
    session::CStatusReader& Status() { return m_session.Status(); }

    // Prints the messages that came since the last call: through the
    // progress line when there is one, else straight to standard error.
    void PrintMessages(CProgressLine* line = nullptr);

private:
    void Keep(const std::string& line);

    QString m_command;
    std::mutex m_lock;
    std::vector<std::string> m_pending;
    session::CHeadlessDlg m_dlg;
    session::CHeadlessSession m_session;
};

} // namespace vorntool
