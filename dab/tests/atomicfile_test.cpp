// The outputs of vorntool: the input is never the output whatever the
// spelling, a symbolic link is written through, a replaced file keeps its
// permissions, a device takes the bytes as they come, and a failed output
// leaves nothing behind.
#include "dab/atomicfile.h"
#include "dab/filereader.h"
#include "platform/testing/scratchfolderfixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class CAtomicFileTest : public plat::testing::CScratchFolderTest<> {
protected:
    CAtomicFileTest() : CScratchFolderTest("atomicfile") {}

    void Put(const std::string& name, const std::string& text) const
    {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Get(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Write(const std::string& path, const std::string& text, const dab::OutputOptions& options = {},
               dab::FileError* error = nullptr)
    {
        dab::FileError ignored;
        dab::CAtomicFile file;
        if (!file.Create(path, error ? error : &ignored, options))
            return false;
        file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return file.Commit(error ? error : &ignored);
    }
    size_t Names() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(m_folder),
                                                 std::filesystem::directory_iterator()));
    }

};

TEST_F(CAtomicFileTest, RefusesTheInputByAnySpelling)
{
    Put("in.vrn", "recording");
    ASSERT_EQ(symlink("in.vrn", Path("link.vrn").c_str()), 0);
    ASSERT_EQ(symlink("link.vrn", Path("link2.vrn").c_str()), 0);
    ASSERT_EQ(link(Path("in.vrn").c_str(), Path("hard.vrn").c_str()), 0);
    std::filesystem::create_directory(Path("sub"));
    dab::CFileReader reader;
    dab::FileError error;
    ASSERT_TRUE(reader.Open(Path("in.vrn"), &error));
    const char* spellings[] = {"in.vrn", "./in.vrn", "sub/../in.vrn", "link.vrn", "link2.vrn", "hard.vrn"};
    for (const char* spelling : spellings) {
        const std::string path = m_folder + "/" + spelling;
        dab::FileError refused;
        EXPECT_FALSE(Write(path, "frames", {reader.Identity(), false}, &refused)) << spelling;
        EXPECT_EQ(refused.path, path);
        EXPECT_EQ(refused.reason, "is the input file; the output must be another file");
    }
    EXPECT_EQ(Get("in.vrn"), "recording");
    EXPECT_EQ(Names(), 5u);   // no temporary file left
    // Another file is written.
    EXPECT_TRUE(Write(Path("out.eti"), "frames", {reader.Identity(), false}));
}

TEST_F(CAtomicFileTest, WritesThroughSymbolicLinksToTheFileTheyName)
{
    Put("target.eti", "old");
    ASSERT_EQ(symlink("target.eti", Path("link.eti").c_str()), 0);
    ASSERT_TRUE(Write(Path("link.eti"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.eti")));
    EXPECT_EQ(Get("target.eti"), "new");

    // A link to a file not there yet makes that file, in the link's folder
    // terms; through a chain of links and another folder too.
    std::filesystem::create_directory(Path("sub"));
    ASSERT_EQ(symlink("sub/made.eti", Path("dangling.eti").c_str()), 0);
    ASSERT_EQ(symlink("../dangling.eti", Path("sub/chain.eti").c_str()), 0);
    ASSERT_TRUE(Write(Path("sub/chain.eti"), "made"));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("sub/chain.eti")));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("dangling.eti")));
    EXPECT_EQ(Get("sub/made.eti"), "made");

    ASSERT_EQ(symlink("loop.eti", Path("loop.eti").c_str()), 0);
    dab::FileError error;
    EXPECT_FALSE(Write(Path("loop.eti"), "x", {}, &error));
    EXPECT_EQ(error.reason, "Too many levels of symbolic links");
}

TEST_F(CAtomicFileTest, AReplacedFileKeepsItsPermissions)
{
    Put("private.eti", "old");
    ASSERT_EQ(chmod(Path("private.eti").c_str(), 0600), 0);
    ASSERT_TRUE(Write(Path("private.eti"), "new"));
    struct stat info {};
    ASSERT_EQ(stat(Path("private.eti").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Get("private.eti"), "new");
}

TEST_F(CAtomicFileTest, ADeviceTakesTheBytesAndStaysADevice)
{
    ASSERT_TRUE(Write("/dev/null", std::string(3 * dab::CAtomicFile::kWriteGather, 'x')));
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // A header completed at the end needs a file: the bytes wait in one.
    dab::CAtomicFile file;
    dab::FileError error;
    ASSERT_TRUE(file.Create("/dev/null", &error, {{}, true}));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(file.Write(bytes, sizeof bytes));
    EXPECT_TRUE(file.WriteAt(0, bytes, 2));
    EXPECT_TRUE(file.Commit(&error)) << error.reason;
}

// Writes in pieces around the gathering size, and a count completed at the
// start after them: the file holds each byte once, in order.
TEST_F(CAtomicFileTest, GatheredWritesAndALateCountLandWhereTheyBelong)
{
    std::string expected;
    dab::CAtomicFile file;
    dab::FileError error;
    ASSERT_TRUE(file.Create(Path("out.eti"), &error, {{}, true}));
    const uint8_t count[4] = {0, 0, 0, 0};
    file.Write(count, 4);
    expected.append(4, '\0');
    for (size_t length : {size_t{6144}, dab::CAtomicFile::kWriteGather - 1, size_t{1},
                          2 * dab::CAtomicFile::kWriteGather + 5, size_t{3552}}) {
        std::string piece(length, static_cast<char>('a' + length % 26));
        file.Write(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        expected += piece;
    }
    EXPECT_EQ(file.Written(), expected.size());
    const uint8_t stated[4] = {'C', 'N', 'T', '!'};
    ASSERT_TRUE(file.WriteAt(0, stated, 4));
    expected.replace(0, 4, "CNT!");
    ASSERT_TRUE(file.Commit(&error)) << error.reason;
    EXPECT_TRUE(Get("out.eti") == expected);
    EXPECT_EQ(Names(), 1u);
}

TEST_F(CAtomicFileTest, AnOutputNotCommittedLeavesTheOldFileAndNoTemporary)
{
    Put("out.eti", "old");
    {
        dab::CAtomicFile file;
        dab::FileError error;
        ASSERT_TRUE(file.Create(Path("out.eti"), &error));
        const std::string text(5 * dab::CAtomicFile::kWriteGather, 'y');
        file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    EXPECT_EQ(Get("out.eti"), "old");
    EXPECT_EQ(Names(), 1u);
}

} // namespace
