// The device namespace: path forms, the card chosen from VORN_CARD, four
// independent handles to one card, and what closing a handle releases.
#include "driver/tests/driverfixture.h"
#include "platform/testing/tracecapture.h"

#include <cerrno>
#include <cstdlib>

namespace drvtest {
namespace {

using namespace drv;
using plat::testing::CTraceCapture;

// Sets or unsets VORN_CARD for the length of a scope and puts the former state back at its end, so
// one test's choice does not reach the next.
class CardEnvironment {
public:
    explicit CardEnvironment(const char* value)
    {
        const char* old = std::getenv("VORN_CARD");
        m_bHadOld = old != nullptr;
        // The text is copied before the variable changes, because the pointer from getenv may not
        // stay valid after setenv or unsetenv.
        if (m_bHadOld)
            m_old = old;
        if (value != nullptr)
            setenv("VORN_CARD", value, 1);
        else
            unsetenv("VORN_CARD");
    }
    ~CardEnvironment()
    {
        if (m_bHadOld)
            setenv("VORN_CARD", m_old.c_str(), 1);
        else
            unsetenv("VORN_CARD");
    }

private:
    // Kept apart from the text so that a variable that was set but empty is restored as empty, not
    // unset.
    bool m_bHadOld = false;
    std::string m_old;
};

// Gives 0 when the path opens and the last error when it does not. A handle that was opened is
// closed again, so the check leaves none behind.
uint32_t OpenError(const std::string& path)
{
    // Clears what an earlier call left, so an old error is not taken for this one's.
    plat::SetLastError(0);
    const DeviceHandle device = OpenDevicePath(path, true);
    if (device != kInvalidDeviceHandle) {
        CloseDeviceHandle(device);
        return 0;
    }
    return plat::GetLastError();
}

struct PathCase {
    const char* path;
    uint32_t expectedError;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.path; }

class DevicePathTest : public CDriverFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DevicePathTest, OpensOnlyTheExactName)
{
    EXPECT_EQ(OpenError(GetParam().path), GetParam().expectedError);
}

// The rows vary one thing at a time: letter case, a leading zero, a sign, characters after the
// number, the prefix, and a number too large for 32 bits. No name function is given, so the tests
// are numbered; the paths could not serve as test names.
INSTANTIATE_TEST_SUITE_P(
    Namespace, DevicePathTest,
    ::testing::Values(PathCase{"\\\\.\\VORN0", 0}, PathCase{"\\\\.\\VORN1", 2}, PathCase{"\\\\.\\VORN", 2},
                      PathCase{"\\\\.\\vorn0", 2}, PathCase{"\\\\.\\VORN00", 2}, PathCase{"\\\\.\\VORN-0", 2},
                      PathCase{"\\\\.\\VORN0 ", 2}, PathCase{"\\\\.\\VORN0x", 2}, PathCase{"VORN0", 2},
                      PathCase{"\\\\?\\VORN0", 2}, PathCase{"\\\\.\\\\VORN0", 2}, PathCase{"", 2},
                      PathCase{"\\\\.\\VORN99999999999", 2}));

// Starts and ends each test with an empty namespace, because installed cards and open handles
// outlive a single test's objects.
class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDeviceNamespace(); }
    void TearDown() override { ResetDeviceNamespace(); }
};

TEST_F(NamespaceTest, NoCardWhenVornCardIsUnsetOrNone)
{
    {
        CardEnvironment env(nullptr);
        EXPECT_EQ(OpenError("\\\\.\\VORN0"), 2u);
    }
    // Starts the second half afresh, so the result for "none" does not rest on the open made while
    // the variable was unset.
    ResetDeviceNamespace();
    {
        CardEnvironment env("none");
        EXPECT_EQ(OpenError("\\\\.\\VORN0"), 2u);
    }
}

TEST_F(NamespaceTest, UnknownVornCardFailsWithTwoAndSaysSoOnce)
{
    CTraceCapture trace;
    CardEnvironment env("hardware");
    EXPECT_EQ(OpenError("\\\\.\\VORN0"), 2u);
    EXPECT_EQ(OpenError("\\\\.\\VORN0"), 2u);
    const std::vector<std::string> lines = trace.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("VORN_CARD=\"hardware\""), std::string::npos) << lines[0];
}

TEST_F(NamespaceTest, InstalledCardWinsOverVornCardAndNullRemovesIt)
{
    // A value that names no card makes the open fail by itself, so success below can come only
    // from the installed card, and removing it brings error 2 back.
    CardEnvironment env("bogus");
    auto card = std::make_shared<CFakeCard>();
    InstallCard(0, card);
    EXPECT_EQ(OpenError("\\\\.\\VORN0"), 0u);
    InstallCard(0, nullptr);
    EXPECT_EQ(OpenError("\\\\.\\VORN0"), 2u);
    InstallCard(3, card);
    EXPECT_EQ(OpenError("\\\\.\\VORN3"), 0u);
}

TEST_F(NamespaceTest, FourOpensGiveFourHandlesToTheSameCard)
{
    auto card = std::make_shared<CFakeCard>();
    InstallCard(0, card);
    DeviceHandle handles[4];
    for (DeviceHandle& handle : handles) {
        handle = OpenDevicePath("\\\\.\\VORN0", true);
        ASSERT_NE(handle, kInvalidDeviceHandle);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(handles[i], handles[j]);

    // Written through the first handle and read back through the last, which shows that both reach
    // the same registers.
    ControlItem write{kCmdWrite, 0x08, 0x1234}, out{};
    ASSERT_TRUE(DeviceIoControl(handles[0], kIoctlSingleItem, &write, 12, &out, 12, nullptr));
    ControlItem read{kCmdRead, 0x08, 0};
    ASSERT_TRUE(DeviceIoControl(handles[3], kIoctlSingleItem, &read, 12, &out, 12, nullptr));
    EXPECT_EQ(out.value, 0x1234u);

    ASSERT_TRUE(CloseDeviceHandle(handles[1]));
    EXPECT_TRUE(DeviceIoControl(handles[2], kIoctlSingleItem, &read, 12, &out, 12, nullptr));
    // The last error is read right after this call, before another request could replace it.
    // Handle 1 is gone while handle 2 still works.
    EXPECT_FALSE(DeviceIoControl(handles[1], kIoctlSingleItem, &read, 12, &out, 12, nullptr));
    EXPECT_EQ(plat::GetLastError(), 9u);
    EXPECT_EQ(card->AttachCount(), 1) << "the driver attaches to a card once";
}

TEST_F(NamespaceTest, ReplacedCardLeavesItsHandlesWithoutADevice)
{
    auto first = std::make_shared<CFakeCard>();
    InstallCard(0, first);
    const DeviceHandle old = OpenDevicePath("\\\\.\\VORN0", true);
    InstallCard(0, first);   // the same card again changes nothing
    ControlItem read{kCmdRead, 0x08, 0}, out{};
    EXPECT_TRUE(DeviceIoControl(old, kIoctlSingleItem, &read, 12, &out, 12, nullptr));
    EXPECT_EQ(first->AttachCount(), 1);

    auto second = std::make_shared<CFakeCard>();
    InstallCard(0, second);
    EXPECT_EQ(first->Host(), nullptr) << "the old card is detached";
    EXPECT_NE(second->Host(), nullptr);
    // The old handle is not passed on to the second card: requests on it fail with ENODEV, yet it
    // can still be closed, and a new open succeeds.
    EXPECT_FALSE(DeviceIoControl(old, kIoctlSingleItem, &read, 12, &out, 12, nullptr));
    EXPECT_EQ(plat::GetLastError(), static_cast<uint32_t>(ENODEV));
    EXPECT_TRUE(CloseDeviceHandle(old));
    EXPECT_EQ(OpenError("\\\\.\\VORN0"), 0u);
}

TEST_F(NamespaceTest, ResetForgetsHandlesAndDetachesCards)
{
    auto card = std::make_shared<CFakeCard>();
    InstallCard(0, card);
    const DeviceHandle device = OpenDevicePath("\\\\.\\VORN0", true);
    ASSERT_NE(device, kInvalidDeviceHandle);
    ResetDeviceNamespace();
    EXPECT_EQ(card->Host(), nullptr);
    uint8_t record[176];
    // After a reset the handle itself is unknown, so the error is 9, as for a closed handle, and
    // not the ENODEV of a replaced card.
    EXPECT_FALSE(DeviceIoControl(device, kIoctlGetConfiguration, nullptr, 0, record, 176, nullptr));
    EXPECT_EQ(plat::GetLastError(), 9u);
}

} // namespace
} // namespace drvtest
