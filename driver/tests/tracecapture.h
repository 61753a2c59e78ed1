#pragma once
// Captures the trace output for one test and lets it wait for a line.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace drvtest {

class CTraceCapture {
public:
    CTraceCapture();
    ~CTraceCapture();

    std::vector<std::string> Lines() const;
    // Lines that contain the text.
    size_t Count(const std::string& text) const;
    // Waits until a line containing the text has been traced.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Runs on the tracing thread, under the trace lock, for each line.
    void SetHook(std::function<void(const std::string&)> hook);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::function<void(const std::string&)> m_hook;
};

} // namespace drvtest
