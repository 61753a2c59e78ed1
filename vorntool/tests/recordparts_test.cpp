// The pieces of vorntool record that need no card: the files' names from
// the output pattern (the stream, the time fields, a name used twice), and
// the address a live TCP output listens on.
#include "platform/testing/scratchfolder.h"
#include "vorntool/livetcpserver.h"
#include "vorntool/outputpattern.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// 2024-05-01 14:03:07 local time.
std::time_t When()
{
    std::tm local {};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 are May 2024.
    local.tm_year = 124;
    local.tm_mon = 4;
    local.tm_mday = 1;
    local.tm_hour = 14;
    local.tm_min = 3;
    local.tm_sec = 7;
    // A negative value lets mktime find out whether summer time is in force. The 0 left by the
    // initialiser would mean standard time, and in a zone with summer time the hour could come out
    // as 15.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST(COutputPattern, PutsTheStreamAndTheTimeOfTheFilesStartIntoTheName)
{
    // {stream} becomes A or B wherever it stands, even twice or as a folder, %% becomes one
    // percent sign, and a pattern without fields stays as it is.
    const struct {
        const char* pattern;
        bool streamA;
        const char* name;
    } cases[] = {
        {"Stream{stream}.vrn", true, "StreamA.vrn"},
        {"Stream{stream}.vrn", false, "StreamB.vrn"},
        {"/var/lib/vorn/{stream}/%Y%m%d-%H%M%S.vrn", true, "/var/lib/vorn/A/20240501-140307.vrn"},
        {"{stream}{stream}-%H%%.vrn", false, "BB-14%.vrn"},
        {"fixed.vrn", true, "fixed.vrn"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorntool::COutputPattern(c.pattern).Expand(c.streamA, When()), c.name) << c.pattern;
}

TEST(COutputPattern, NumbersANameUsedBeforeAndOneThatExistsUnlessItMayBeReplaced)
{
    const std::string folder = plat::testing::MakeScratchFolder("pattern");
    ASSERT_FALSE(folder.empty());
    // The temporary stream is closed at the end of this statement, so the file exists before a
    // name is asked for.
    std::ofstream(folder + "/S.vrn") << "old";
    vorntool::COutputPattern pattern(folder + "/S.vrn");
    EXPECT_EQ(pattern.NextName(true, When(), false), folder + "/S-1.vrn");
    // S-1.vrn was never created, so the 2 shows that the pattern remembers the names it gave.
    EXPECT_EQ(pattern.NextName(true, When(), false), folder + "/S-2.vrn");
    // A new object has no names given yet, so only the file on disk stands in the way, and true
    // allows replacing it.
    vorntool::COutputPattern replacing(folder + "/S.vrn");
    EXPECT_EQ(replacing.NextName(true, When(), true), folder + "/S.vrn");
    EXPECT_EQ(replacing.NextName(true, When(), true), folder + "/S-1.vrn") << "never a name of the same run";
    // The number goes before the extension, but the dot in dir.d belongs to the folder and must
    // not be taken for one.
    vorntool::COutputPattern noExtension(folder + "/dir.d/S");
    EXPECT_EQ(noExtension.NextName(true, When(), false), folder + "/dir.d/S");
    EXPECT_EQ(noExtension.NextName(true, When(), false), folder + "/dir.d/S-1");
    plat::testing::RemoveScratchFolder(folder);
}

TEST(ParseListenAddress, TakesAPortAndAnAddressAndRefusesTheRest)
{
    // A port alone, or after an empty host, listens on 127.0.0.1. An IPv6 address needs brackets,
    // which the host comes back without. Port 0 is accepted, 65536 is one too high.
    const struct {
        const char* address;
        bool valid;
        const char* host;
        const char* port;
    } cases[] = {
        {"7001", true, "127.0.0.1", "7001"},     {":7001", true, "127.0.0.1", "7001"},
        {"0.0.0.0:7001", true, "0.0.0.0", "7001"}, {"[::1]:0", true, "::1", "0"},
        {"localhost:80", true, "localhost", "80"}, {"", false, "", ""},
        {"host:", false, "", ""},                 {"::1:7001", false, "", ""},
        {"65536", false, "", ""},                 {"7001x", false, "", ""},
        {"-1", false, "", ""},                    {"[::1]7001", false, "", ""},
    };
    for (const auto& c : cases) {
        // Fresh strings for each case, so a result left by the one before cannot pass.
        std::string host, port;
        EXPECT_EQ(vorntool::ParseListenAddress(c.address, &host, &port), c.valid) << c.address;
        if (c.valid) {
            EXPECT_EQ(host, c.host) << c.address;
            EXPECT_EQ(port, c.port) << c.address;
        }
    }
}

} // namespace
