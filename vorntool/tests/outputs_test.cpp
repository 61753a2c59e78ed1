// Where vorntool's outputs go: never onto the input, through a symbolic
// link to the file it names, and, when the disk is full or a file size
// limit is reached, nowhere: the old file stays and no temporary file is
// left.
#include "vorntool/tests/toolfixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace vorntooltest {
namespace {

struct SpellingCase {
    const char* name;
    const char* command;
    const char* input;
    const char* output;   // a spelling of the input; "@" is the folder's absolute path
};

void PrintTo(const SpellingCase& c, std::ostream* os)
{
    *os << c.name;
}

class COutputOntoInput : public CVornTool, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(COutputOntoInput, IsRefusedAndTheInputStays)
{
    const SpellingCase& c = GetParam();
    MakeEti("in.eti");
    ASSERT_EQ(Tool({"import", "in.eti", "-o", "rec.vrn"}).status, 0);
    ASSERT_EQ(symlink("rec.vrn", Path("rec-link.vrn").c_str()), 0);
    ASSERT_EQ(link(Path("rec.vrn").c_str(), Path("rec-hard.vrn").c_str()), 0);
    ASSERT_EQ(symlink("in.eti", Path("in-link.eti").c_str()), 0);
    ASSERT_EQ(link(Path("in.eti").c_str(), Path("in-hard.eti").c_str()), 0);
    const std::vector<uint8_t> recording = ReadFile(Path("rec.vrn"));
    const std::vector<uint8_t> eti = ReadFile(Path("in.eti"));
    const size_t names = FolderNames(m_folder).size();

    std::string output = c.output;
    if (output.front() == '@')
        output = m_folder + output.substr(1);
    const RunResult r = Tool({c.command, c.input, "-o", output});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vorntool: " + output + ": is the input file; the output must be another file\n");
    EXPECT_EQ(ReadFile(Path("rec.vrn")), recording);
    EXPECT_EQ(ReadFile(Path("in.eti")), eti);
    EXPECT_EQ(FolderNames(m_folder).size(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, COutputOntoInput,
    ::testing::Values(SpellingCase{"ExportSameName", "export", "rec.vrn", "rec.vrn"},
                      SpellingCase{"ExportDotSlash", "export", "rec.vrn", "./rec.vrn"},
                      SpellingCase{"ExportAbsolute", "export", "rec.vrn", "@/rec.vrn"},
                      SpellingCase{"ExportSymlink", "export", "rec.vrn", "rec-link.vrn"},
                      SpellingCase{"ExportHardLink", "export", "rec.vrn", "rec-hard.vrn"},
                      SpellingCase{"ExportThroughLinkedInput", "export", "rec-link.vrn", "./rec.vrn"},
                      SpellingCase{"ImportSameName", "import", "in.eti", "in.eti"},
                      SpellingCase{"ImportAbsolute", "import", "in.eti", "@/./in.eti"},
                      SpellingCase{"ImportSymlink", "import", "in.eti", "in-link.eti"},
                      SpellingCase{"ImportHardLink", "import", "in-hard.eti", "in.eti"}));

TEST_F(CVornTool, OutputThatIsASymbolicLinkIsWrittenThroughAndTheLinkStays)
{
    MakeEti("in.eti");
    std::filesystem::create_directory(Path("exports"));
    WriteFile(Path("exports/today.eti"), {'o', 'l', 'd'});
    ASSERT_EQ(symlink("exports/today.eti", Path("latest.eti").c_str()), 0);
    const RunResult r = Tool({"export", "in.eti", "-o", "latest.eti"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Path("latest.eti")));
    EXPECT_EQ(ReadFile(Path("exports/today.eti")), ReadFile(Path("in.eti")));
    std::vector<std::string> names = FolderNames(Path("exports"));
    EXPECT_EQ(names, std::vector<std::string>{"today.eti"});
}

struct LimitCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* output;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CFileSizeLimit : public CVornTool, public ::testing::WithParamInterface<LimitCase> {};

// A disk that fills in the middle of the output, or a file size limit (the
// shell's ulimit -f, with SIGXFSZ in its default action): the error names
// the output, and neither the output nor a temporary file is left; an
// existing file of that name keeps its contents.
TEST_P(CFileSizeLimit, IsReportedAsAFullDiskAndLeavesNoPartialFile)
{
    const LimitCase& c = GetParam();
    MakeEti("in.eti", "raw", "1.2");   // 50 frames, 307200 bytes
    WriteFile(Path(c.output), {'o', 'l', 'd'});
    const RunResult r = Tool(c.arguments, 20000);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vorntool: " + std::string(c.output) + ": File too large\n");
    EXPECT_EQ(ReadFile(Path(c.output)), (std::vector<uint8_t>{'o', 'l', 'd'}));
    std::vector<std::string> names = FolderNames(m_folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.eti", c.output}));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CFileSizeLimit,
    ::testing::Values(LimitCase{"Export", {"export", "in.eti", "-o", "out.eti"}, "out.eti"},
                      LimitCase{"ExportFramed", {"export", "in.eti", "-o", "out.eti", "--format", "framed"}, "out.eti"},
                      LimitCase{"Import", {"import", "in.eti", "-o", "new.vrn"}, "new.vrn"},
                      LimitCase{"MakeEti", {"make-eti", "-o", "made.eti", "--seconds", "10"}, "made.eti"}));

} // namespace
} // namespace vorntooltest
