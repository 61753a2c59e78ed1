#pragma once
// The main dialog of a program without a display: the control-word shadows
// with their lock, and the text fields as messages. What the card library,
// the workers and the engines put into the error line (1003) goes to the
// message sink as one line (standard error unless the owner gives another
// sink), each text once even when it comes again at once; the session
// information field (1062) is kept for the owner (OpenDevice's failure is
// its last line). The message line (a file length per block), the heartbeat
// and the register dump are dropped: they are the dialog's live display.
#include "cardlib/maindlg.h"

#include <functional>
#include <mutex>
#include <string>

namespace session {

class CHeadlessDlg : public CMainDlgCore {
public:
    // Called with one line of text (no line end), from any thread, one
    // call at a time.
    using Sink = std::function<void(const std::string& line)>;

    // sink empty: each line to standard error.
    explicit CHeadlessDlg(Sink sink = {});

    void SetFieldText(int id, const std::string& text) override;

    // The session information field's text, as OpenDevice left it.
    std::string SessionInfo() const;
    // The last line of text that field holds ("" for none).
    std::string SessionInfoLastLine() const;
    // Error-line texts so far.
    int ErrorCount() const;

private:
    Sink m_sink;
    mutable std::mutex m_lock;
    std::string m_sessionInfo;
    std::string m_lastError;
    int m_nErrors = 0;
};

} // namespace session
