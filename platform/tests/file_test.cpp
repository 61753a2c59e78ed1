#include "platform/file.h"
#include "platform/lasterror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace {

// A fresh directory per test, removed afterwards.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vorn_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = m_dir + "/StreamA.vrn";
    }
    void TearDown() override
    {
        unlink(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    static uint64_t SizeOnDisk(const std::string& path)
    {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : ~0ull;
    }
    void MakeFile(const std::string& text)
    {
        CFile file;
        ASSERT_TRUE(file.CreateOrTruncate(m_path));
        uint32_t written = 0;
        ASSERT_TRUE(file.Write(text.data(), static_cast<uint32_t>(text.size()), &written));
    }
    std::string m_dir;
    std::string m_path;
};

TEST_F(FileTest, WriteSeekReadLength)
{
    CFile file;
    ASSERT_TRUE(file.CreateOrTruncate(m_path));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Path(), m_path);
    std::vector<unsigned char> data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    uint32_t written = 0;
    ASSERT_TRUE(file.Write(data.data(), 3000, &written));
    EXPECT_EQ(written, 3000u);
    uint64_t length = 0, position = 0;
    ASSERT_TRUE(file.Length(&length));
    EXPECT_EQ(length, 3000u);
    ASSERT_TRUE(file.Position(&position));
    EXPECT_EQ(position, 3000u);

    ASSERT_TRUE(file.Seek(1024, SeekFrom::Begin, &position));
    EXPECT_EQ(position, 1024u);
    unsigned char buffer[16] = {};
    uint32_t read = 0;
    ASSERT_TRUE(file.Read(buffer, sizeof(buffer), &read));
    EXPECT_EQ(read, 16u);
    EXPECT_EQ(0, std::memcmp(buffer, data.data() + 1024, 16));
    ASSERT_TRUE(file.Seek(-8, SeekFrom::Current, &position));
    EXPECT_EQ(position, 1032u);
    ASSERT_TRUE(file.Seek(-10, SeekFrom::End, &position));
    EXPECT_EQ(position, 2990u);
    // Reading past the end gives what is there and succeeds.
    ASSERT_TRUE(file.Read(buffer, sizeof(buffer), &read));
    EXPECT_EQ(read, 10u);
    ASSERT_TRUE(file.Read(buffer, sizeof(buffer), &read));
    EXPECT_EQ(read, 0u);

    SetLastError(0);
    EXPECT_FALSE(file.Seek(-1, SeekFrom::Begin));
    EXPECT_EQ(GetLastError(), uint32_t(EINVAL));
}

TEST_F(FileTest, CreateOrTruncateEmptiesAnExistingFile)
{
    MakeFile("old contents");
    CFile file;
    ASSERT_TRUE(file.CreateOrTruncate(m_path));
    uint64_t length = 1;
    ASSERT_TRUE(file.Length(&length));
    EXPECT_EQ(length, 0u);
}

TEST_F(FileTest, MissingFileIsError2)
{
    CFile file;
    SetLastError(0);
    EXPECT_FALSE(file.OpenExisting(m_dir + "/missing.vrn", false, true));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileTest, ClosedFileIsBadHandle)
{
    CFile file;
    char buffer[4];
    uint32_t count = 99;
    uint64_t value = 0;
    SetLastError(0);
    EXPECT_FALSE(file.Read(buffer, 4, &count));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_EQ(count, 0u);
    SetLastError(0);
    EXPECT_FALSE(file.Write(buffer, 4, &count));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    SetLastError(0);
    EXPECT_FALSE(file.Seek(0, SeekFrom::Begin));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    SetLastError(0);
    EXPECT_FALSE(file.Length(&value));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    SetLastError(0);
    EXPECT_FALSE(file.Position(&value));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

enum class OpenMode { Create, ReadShared, ReadExclusive, WriteShared, WriteExclusive };

bool OpenAs(CFile& file, const std::string& path, OpenMode mode)
{
    switch (mode) {
    case OpenMode::Create: return file.CreateOrTruncate(path);
    case OpenMode::ReadShared: return file.OpenExisting(path, false, true);
    case OpenMode::ReadExclusive: return file.OpenExisting(path, false, false);
    case OpenMode::WriteShared: return file.OpenExisting(path, true, true);
    case OpenMode::WriteExclusive: return file.OpenExisting(path, true, false);
    }
    return false;
}

const char* ModeName(OpenMode mode)
{
    switch (mode) {
    case OpenMode::Create: return "Create";
    case OpenMode::ReadShared: return "ReadShared";
    case OpenMode::ReadExclusive: return "ReadExclusive";
    case OpenMode::WriteShared: return "WriteShared";
    case OpenMode::WriteExclusive: return "WriteExclusive";
    }
    return "?";
}

bool Shares(OpenMode mode)
{
    return mode == OpenMode::ReadShared || mode == OpenMode::WriteShared;
}

struct SharingCase {
    OpenMode first;
    OpenMode second;
};

class FileSharing : public FileTest, public ::testing::WithParamInterface<SharingCase> {};

// Two opens in one process: both succeed only when both share; a refused
// open fails with EWOULDBLOCK and leaves the first one's data alone.
TEST_P(FileSharing, SecondOpenInProcess)
{
    MakeFile("0123456789");
    CFile first, second;
    ASSERT_TRUE(OpenAs(first, m_path, GetParam().first));
    if (GetParam().first == OpenMode::Create) {
        uint32_t written = 0;
        ASSERT_TRUE(first.Write("abcdef", 6, &written));
    }
    const uint64_t sizeBefore = SizeOnDisk(m_path);
    const bool expectOpen = Shares(GetParam().first) && Shares(GetParam().second);
    SetLastError(0);
    EXPECT_EQ(OpenAs(second, m_path, GetParam().second), expectOpen);
    if (!expectOpen) {
        EXPECT_EQ(GetLastError(), uint32_t(EWOULDBLOCK));
        EXPECT_FALSE(second.IsOpen());
        EXPECT_EQ(SizeOnDisk(m_path), sizeBefore) << "a refused open must not truncate the held file";
    }
    // Once the first is closed the second open goes through.
    first.Close();
    EXPECT_TRUE(OpenAs(second, m_path, GetParam().second));
}

std::vector<SharingCase> AllPairs()
{
    const OpenMode modes[] = {OpenMode::Create, OpenMode::ReadShared, OpenMode::ReadExclusive,
                              OpenMode::WriteShared, OpenMode::WriteExclusive};
    std::vector<SharingCase> cases;
    for (OpenMode a : modes)
        for (OpenMode b : modes)
            cases.push_back({a, b});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, FileSharing, ::testing::ValuesIn(AllPairs()), [](const auto& info) {
    return std::string(ModeName(info.param.first)) + "_Then_" + ModeName(info.param.second);
});

// Across processes: a child holds the file without sharing; the parent's
// opens fail without truncating it; after the child ends they succeed.
TEST_F(FileTest, ExclusiveAcrossProcesses)
{
    MakeFile("");
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CFile held;
        uint32_t written = 0;
        const bool ok = held.CreateOrTruncate(m_path) && held.Write("held by child", 13, &written);
        char byte = ok ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(done[0], &byte, 1);
        _exit(ok ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    CFile file;
    SetLastError(0);
    EXPECT_FALSE(file.CreateOrTruncate(m_path));
    EXPECT_EQ(GetLastError(), uint32_t(EWOULDBLOCK));
    EXPECT_FALSE(file.OpenExisting(m_path, false, true));
    EXPECT_EQ(SizeOnDisk(m_path), 13u);
    (void)!write(done[1], "x", 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(file.OpenExisting(m_path, false, false));
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
}

// The reverse: the parent holds the file; a child cannot open it.
TEST_F(FileTest, HolderExcludesChildProcess)
{
    CFile held;
    ASSERT_TRUE(held.CreateOrTruncate(m_path));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherits nothing: the file was opened with O_CLOEXEC and
        // the lock belongs to the parent's open; a fresh open must fail.
        CFile file;
        const bool opened = file.OpenExisting(m_path, false, true);
        _exit(!opened && GetLastError() == uint32_t(EWOULDBLOCK) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileTest, FullDeviceReportsErrorNumber)
{
    CFile file;
    if (!file.OpenExisting("/dev/full", true, false))
        GTEST_SKIP() << "no /dev/full";
    char data[100] = {};
    uint32_t written = 99;
    SetLastError(0);
    EXPECT_FALSE(file.Write(data, sizeof(data), &written));
    EXPECT_EQ(GetLastError(), uint32_t(ENOSPC));
    EXPECT_EQ(written, 0u);
}

// A write cut short by the file size limit: the first part goes in, then the
// write fails with the error number and reports how much was written.
TEST_F(FileTest, WriteCutShortReportsBytesWritten)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        CFile file;
        if (!file.CreateOrTruncate(m_path))
            _exit(10);
        std::vector<char> data(3000, 'x');
        uint32_t written = 0;
        const bool ok = file.Write(data.data(), 3000, &written);
        if (ok)
            _exit(11);
        if (written != 1000)
            _exit(12);
        _exit(GetLastError() == uint32_t(EFBIG) ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(SizeOnDisk(m_path), 1000u);
}

} // namespace
