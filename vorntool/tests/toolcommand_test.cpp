// What the commands share: the lengths of time their options take, and the
// progress line on a terminal and in a file.
#include "vorntool/progressline.h"
#include "vorntool/toolcommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace std::chrono_literals;

namespace {

struct DurationCase {
    const char* text;
    bool valid;
    std::chrono::milliseconds duration;
};

TEST(ParseDuration, TakesSecondsMinutesAndHoursAndRefusesTheRest)
{
    // The limit is 366 days: 8784 hours is the last whole hour taken, 8785 is refused. "0.0001" is
    // refused though positive, as 0.1 ms rounds to zero milliseconds.
    const DurationCase cases[] = {
        {"90", true, 90s},      {"90s", true, 90s},      {"15m", true, 15min},   {"2h", true, 2h},
        {"1.5h", true, 90min},  {"0.25", true, 250ms},   {" 10m ", true, 10min}, {"8784h", true, 8784h},
        {"0", false, {}},       {"0s", false, {}},       {"", false, {}},        {"s", false, {}},
        {"-5", false, {}},      {"+5", false, {}},       {"5x", false, {}},      {"1e3", false, {}},
        {"inf", false, {}},     {"nan", false, {}},      {"1.2.3", false, {}},   {".", false, {}},
        {"8785h", false, {}},   {"5 m", false, {}},      {"0.0001", false, {}},
    };
    for (const DurationCase& c : cases) {
        // Starts at -1, a value no case expects, so that a success which leaves the result unset
        // fails the comparison below.
        std::chrono::milliseconds duration{-1};
        EXPECT_EQ(vorntool::ParseDuration(c.text, &duration), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(duration, c.duration) << c.text;
        }
    }
}

// Reads back what was written through the same stream. The flush and rewind have to come between
// writing and reading; the stream stays open for the caller to close.
std::string Written(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, count);
    return text;
}

TEST(ProgressLine, TerminalRewritesOneLineAndBlanksWhatIsLeftOfALongerOne)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // With 10 seconds between updates the second Show comes too early and leaves no trace,
        // while Finish writes without waiting for the interval.
        vorntool::CProgressLine line(vorntool::CProgressLine::Mode::Terminal, 10s, file);
        line.Show("12345678");
        line.Show("dropped: not due yet");
        line.Finish("123");
    }
    // "123" is five characters shorter than the "12345678" on the screen, so five blanks follow it
    // before the newline.
    EXPECT_EQ(Written(file), "\r12345678\r123     \n");
    std::fclose(file);
}

TEST(ProgressLine, PeriodicWritesPlainLinesAndSilentNothing)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // An interval of zero makes both Show calls due, however quickly they follow each other.
        vorntool::CProgressLine periodic(vorntool::CProgressLine::Mode::Periodic, 0ms, file);
        periodic.Show("first");
        periodic.Show("second");
        vorntool::CProgressLine silent(vorntool::CProgressLine::Mode::Silent, 0ms, file);
        EXPECT_FALSE(silent.Due());
        silent.Show("never");
        silent.Finish("never");
    }
    EXPECT_EQ(Written(file), "first\nsecond\n");
    std::fclose(file);
}

} // namespace
