/*
 * Holds the card library's messages back until the command asks for them. The dialog's callback
 * adds each line to a list under a mutex, and PrintMessages empties that list to the progress line
 * or standard error. A failed open and the destructor flush it too, so the messages kept by then
 * are still shown.
 */
#include "vorntool/cardsession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorntool {

// The header declares m_lock and m_pending before m_dlg, and m_dlg before m_session, so the
// callback's list exists before the dialog and outlives it; keep that order.
CCardSession::CCardSession(const CCommandContext& context, const session::SessionProfile& profile)
    : m_command(context.Command()),
      m_dlg([this](const std::string& line) { Keep(line); }),
      m_session(profile, m_dlg)
{
}

CCardSession::~CCardSession()
{
    // Closing comes before the flush, so that messages which arrive during the close are printed
    // as well.
    Close();
    PrintMessages();
}

void CCardSession::Keep(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.push_back(line);
}

bool CCardSession::Open()
{
    std::string failure;
    if (m_session.Open(&failure))
        return true;
    PrintMessages();
    std::string text = "vorntool " + m_command.toStdString() + ": no DAVUR1 card (" + failure + ")";
    const char* card = std::getenv("VORN_CARD");
    // Unset, empty and "none" all count as no card chosen; with any other value the hint is left
    // out.
    if (!card || !*card || std::strcmp(card, "none") == 0)
        text += "; VORN_CARD=sim chooses the simulated card";
    std::fprintf(stderr, "%s\n", text.c_str());
    return false;
}

void CCardSession::Close()
{
    m_session.Close();
}

void CCardSession::PrintMessages(CProgressLine* line)
{
    // The swap keeps the lock short: Keep can add lines while these are being printed, and no
    // message is printed twice.
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        lines.swap(m_pending);
    }
    for (const std::string& text : lines) {
        const std::string message = "vorntool " + m_command.toStdString() + ": " + text;
        if (line)
            line->Note(message);
        else
            std::fprintf(stderr, "%s\n", message.c_str());
    }
}

} // namespace vorntool
