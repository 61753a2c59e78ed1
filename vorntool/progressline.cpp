/*
 * Writes progress text to a stream, either as one terminal line redrawn in place or as plain lines
 * at intervals. Show drops text that is not yet due, while Finish writes regardless of the time.
 * m_nWidth ties the methods together: above 0 it means that an unfinished terminal line is
 * standing, which Note must wipe and EndLine must close.
 */
#include "vorntool/progressline.h"

#include <unistd.h>

namespace vorntool {

namespace {

constexpr std::chrono::milliseconds kTerminalPeriod(200);

} // namespace

CProgressLine::Mode CProgressLine::ChooseMode(bool quiet, bool periodicOtherwise)
{
    if (quiet)
        return Mode::Silent;
    if (::isatty(STDERR_FILENO) == 1)
        return Mode::Terminal;
    return periodicOtherwise ? Mode::Periodic : Mode::Silent;
}

CProgressLine::CProgressLine(Mode mode, std::chrono::milliseconds period, std::FILE* out)
    : m_mode(mode), m_period(mode == Mode::Terminal ? kTerminalPeriod : period), m_out(out)
{
}

CProgressLine::~CProgressLine()
{
    EndLine();
}

bool CProgressLine::Due() const
{
    if (m_mode == Mode::Silent)
        return false;
    // Before the first text there is no earlier time to measure from, so it is due at once.
    return !m_bShown || std::chrono::steady_clock::now() - m_last >= m_period;
}

void CProgressLine::Show(const std::string& text)
{
    if (Due())
        Write(text);
}

void CProgressLine::Finish(const std::string& text)
{
    if (m_mode == Mode::Silent)
        return;
    Write(text);
    EndLine();
}

void CProgressLine::Note(const std::string& text)
{
    if (m_mode == Mode::Terminal && m_nWidth > 0) {
        std::fprintf(m_out, "\r%*s\r", static_cast<int>(m_nWidth), "");
        m_nWidth = 0;
        // Makes the wiped progress line due again without waiting for the period.
        m_bShown = false;
    }
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
}

void CProgressLine::Write(const std::string& text)
{
    m_last = std::chrono::steady_clock::now();
    m_bShown = true;
    if (m_mode == Mode::Terminal) {
        // Blanks over what is left of a longer line before.
        const size_t blanks = m_nWidth > text.size() ? m_nWidth - text.size() : 0;
        // After 30 characters a text of 25 is followed by 5 blanks; the next width is 25, as the
        // blanks need no wiping.
        std::fprintf(m_out, "\r%s%*s", text.c_str(), static_cast<int>(blanks), "");
        m_nWidth = text.size();
    } else {
        std::fprintf(m_out, "%s\n", text.c_str());
    }
    std::fflush(m_out);
}

void CProgressLine::EndLine()
{
    if (m_mode == Mode::Terminal && m_nWidth > 0) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_nWidth = 0;
    }
}

} // namespace vorntool
