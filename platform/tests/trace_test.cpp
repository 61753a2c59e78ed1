#include "platform/trace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace {

// Collects what a sink receives; removes the sinks at the end.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTraceSink([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_trace.push_back(text);
        });
        SetStdOutSink([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stdOut.push_back(text);
        });
    }
    void TearDown() override
    {
        SetTraceSink({});
        SetStdOutSink({});
    }
    std::mutex m_lock;
    std::vector<std::string> m_trace;
    std::vector<std::string> m_stdOut;
};

TEST_F(TraceTest, TraceEndsEachTextWithOneNewline)
{
    Trace("Can't open file %s, error = %u\n", ".\\StreamA.vrn", 11u);
    Trace("Got DMA error, error 0x%X", 0x100000u);
    Trace("%s", "");
    ASSERT_EQ(m_trace.size(), 3u);
    EXPECT_EQ(m_trace[0], "Can't open file .\\StreamA.vrn, error = 11\n");
    EXPECT_EQ(m_trace[1], "Got DMA error, error 0x100000\n");
    EXPECT_EQ(m_trace[2], "\n");
    EXPECT_TRUE(m_stdOut.empty());
}

TEST_F(TraceTest, StdOutIsPassedAsIs)
{
    StdOut("DisableAmccInterrupts failed %u", 9u);
    StdOut("%s\n", "line");
    ASSERT_EQ(m_stdOut.size(), 2u);
    EXPECT_EQ(m_stdOut[0], "DisableAmccInterrupts failed 9");
    EXPECT_EQ(m_stdOut[1], "line\n");
    EXPECT_TRUE(m_trace.empty());
}

TEST_F(TraceTest, LongTextIsFormattedWhole)
{
    const std::string longText(5000, 'q');
    Trace("<%s>", longText.c_str());
    ASSERT_EQ(m_trace.size(), 1u);
    EXPECT_EQ(m_trace[0], "<" + longText + ">\n");
}

TEST_F(TraceTest, RemovedSinkIsNoLongerCalled)
{
    SetTraceSink({});
    Trace("not captured");
    EXPECT_TRUE(m_trace.empty());
}

TEST_F(TraceTest, SinkThatTracesDoesNotRecurse)
{
    int calls = 0;
    SetTraceSink([&](const std::string&) {
        ++calls;
        Trace("from inside the sink");
    });
    Trace("outer");
    EXPECT_EQ(calls, 1);
}

// Lines traced by several threads at once reach standard error and the sink
// each as one whole line.
TEST_F(TraceTest, ThreadsNeverMixInsideALine)
{
    char path[] = "/tmp/vorn_trace_test_XXXXXX";
    const int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    const int savedStderr = dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    dup2(capture, STDERR_FILENO);

    constexpr int kThreads = 4, kLines = 200;
    const std::string body(300, '-');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                Trace("T%d %s %d", t, body.c_str(), i);
        });
    for (std::thread& thread : threads)
        thread.join();

    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    std::string written;
    char buffer[65536];
    lseek(capture, 0, SEEK_SET);
    for (ssize_t n; (n = read(capture, buffer, sizeof(buffer))) > 0;)
        written.append(buffer, static_cast<size_t>(n));
    close(capture);
    unlink(path);

    auto wholeLine = [&](const std::string& line) {
        if (line.size() < 4 || line[0] != 'T' || line.find(body) == std::string::npos)
            return false;
        return line.find('T', 1) == std::string::npos;
    };
    size_t lines = 0;
    for (size_t start = 0; start < written.size();) {
        const size_t end = written.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(wholeLine(written.substr(start, end - start))) << written.substr(start, end - start);
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, size_t(kThreads * kLines));
    std::lock_guard<std::mutex> lock(m_lock);
    ASSERT_EQ(m_trace.size(), size_t(kThreads * kLines));
    for (const std::string& text : m_trace)
        EXPECT_TRUE(text.back() == '\n' && wholeLine(text.substr(0, text.size() - 1)));
}

} // namespace
