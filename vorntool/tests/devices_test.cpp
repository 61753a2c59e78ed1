// vorntool devices as a user runs it on this machine: exit status 0 with or
// without a DAVUR1 in a slot, the same functions in the table and the JSON
// array, an empty list (and the line that says so) where no function has the
// ids that count, and the usage error for an argument.
#include "vorntool/tests/toolrunner.h"

#include "platform/testing/scratchfolderfixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace vorntooltest {
namespace {

class CDevices : public plat::testing::CScratchFolderTest<> {
protected:
    CDevices() : CScratchFolderTest("vorntool-devices") {}
    void TearDown() override
    {
        unsetenv("VORN_PCI_ID");
        CScratchFolderTest::TearDown();
    }
};

size_t Matches(const std::string& text, const std::regex& pattern)
{
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                                             std::sregex_iterator()));
}

TEST_F(CDevices, TableAndJsonListTheSameFunctionsAndExitWithZero)
{
    const RunResult table = RunVornTool({"devices"}, m_folder);
    const RunResult json = RunVornTool({"devices", "--json"}, m_folder);
    ASSERT_EQ(table.status, 0) << table.err;
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_GE(json.out.size(), 3u);
    EXPECT_EQ(json.out.front(), '[');
    EXPECT_EQ(json.out.substr(json.out.size() - 2), "]\n");
    const size_t listed = Matches(json.out, std::regex("\"address\": \"[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]\""));
    if (listed == 0) {
        EXPECT_EQ(table.out, "");
        EXPECT_NE(table.err.find("no PCI function looks like a DAVUR1"), std::string::npos) << table.err;
    } else {
        EXPECT_EQ(table.out.rfind("ADDRESS", 0), 0u) << table.out;
        EXPECT_EQ(Matches(table.out, std::regex("\n[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7] ")), listed);
    }
}

TEST_F(CDevices, IdsThatNoFunctionHasGiveAnEmptyList)
{
    setenv("VORN_PCI_ID", "ffff:fffe", 1);
    const RunResult json = RunVornTool({"devices", "--json"}, m_folder);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "[]\n");
    const RunResult table = RunVornTool({"devices"}, m_folder);
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out, "");
    EXPECT_NE(table.err.find("ids ffff:fffe"), std::string::npos) << table.err;
}

TEST_F(CDevices, AnArgumentIsAUsageError)
{
    const RunResult r = RunVornTool({"devices", "0000:03:00.0"}, m_folder);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("devices takes no file"), std::string::npos) << r.err;
}

} // namespace
} // namespace vorntooltest
