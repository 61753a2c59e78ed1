#include "session/headlessdlg.h"

#include <cstdio>

namespace session {

namespace {

// The dialog's texts end their lines in "\r\n".
std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

CHeadlessDlg::CHeadlessDlg(Sink sink)
    : m_sink(std::move(sink))
{
}

void CHeadlessDlg::SetFieldText(int id, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (id == IDC_SESSIONINFO) {
        m_sessionInfo = text;
        return;
    }
    if (id != IDC_ERRORLINE)
        return;
    const std::string line = WithoutLineEnd(text);
    ++m_nErrors;
    // The same text again at once (a time-out every 6 s) says nothing new.
    if (line == m_lastError)
        return;
    m_lastError = line;
    if (m_sink)
        m_sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

std::string CHeadlessDlg::SessionInfo() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sessionInfo;
}

std::string CHeadlessDlg::SessionInfoLastLine() const
{
    std::string text = WithoutLineEnd(SessionInfo());
    const size_t end = text.find_last_of("\r\n");
    return end == std::string::npos ? text : text.substr(end + 1);
}

int CHeadlessDlg::ErrorCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nErrors;
}

} // namespace session
