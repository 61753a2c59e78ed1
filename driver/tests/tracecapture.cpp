#include "driver/tests/tracecapture.h"

#include "platform/trace.h"

namespace drvtest {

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
    size_t n = 0;
    for (const std::string& line : m_lines)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

bool CTraceCapture::WaitFor(const std::string& text, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] {
        for (const std::string& line : m_lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    });
}

void CTraceCapture::SetHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hook = std::move(hook);
}

} // namespace drvtest
