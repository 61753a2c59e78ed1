#pragma once
// Test support: captures the trace output while the object lives (one at a
// time, as the trace has one sink) and lets a test count, find and wait for
// lines. A line is looked for by a part of its text, or whole with Has.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plat::testing {

class CTraceCapture {
public:
    CTraceCapture();
    ~CTraceCapture();
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    std::vector<std::string> Lines() const;
    // Lines that contain the text.
    size_t Count(const std::string& text) const;
    // A line that is exactly line (with its line end).
    bool Has(const std::string& line) const;
    // Waits until count lines containing the text have been traced.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5),
                 size_t count = 1);
    // Runs on the tracing thread, under the trace lock, for each line.
    void SetHook(std::function<void(const std::string&)> hook);

private:
    size_t CountLocked(const std::string& text) const;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::function<void(const std::string&)> m_hook;
};

} // namespace plat::testing
