#include "platform/testing/tracecapture.h"

#include "platform/trace.h"

#include <algorithm>

namespace plat::testing {

CTraceCapture::CTraceCapture()
{
    plat::SetTraceSink([this](const std::string& text) {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lines.push_back(text);
            hook = m_hook;
        }
        m_changed.notify_all();
        if (hook)
            hook(text);
    });
}

CTraceCapture::~CTraceCapture()
{
    plat::SetTraceSink({});
}

std::vector<std::string> CTraceCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

size_t CTraceCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return CountLocked(text);
}

bool CTraceCapture::Has(const std::string& line) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
}

bool CTraceCapture::WaitFor(const std::string& text, std::chrono::milliseconds limit, size_t count)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] { return CountLocked(text) >= count; });
}

void CTraceCapture::SetHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hook = std::move(hook);
}

size_t CTraceCapture::CountLocked(const std::string& text) const
{
    size_t n = 0;
    for (const std::string& line : m_lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace plat::testing
