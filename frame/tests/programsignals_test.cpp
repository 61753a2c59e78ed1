// The programs' signal settings: SIGINT, SIGTERM and SIGHUP end the program
// through its close unless the starter set them to be ignored (nohup), and
// SIGXFSZ is ignored so that a write past the file-size limit fails with
// EFBIG instead of ending the program.
#include "frame/programsignals.h"
#include "platform/testing/signalaction.h"

#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using plat::testing::CSignalAction;

struct InheritedCase {
    const char* name;
    int signal;
    bool ignored;  // the starter's action: ignore, or the default
};

void PrintTo(const InheritedCase& c, std::ostream* os) { *os << c.name; }

class ProgramSignalsInherited : public ::testing::TestWithParam<InheritedCase> {};

TEST_P(ProgramSignalsInherited, AnIgnoredSignalStaysIgnoredAndAnyOtherEndsTheProgram)
{
    const InheritedCase& c = GetParam();
    const CSignalAction inherited(c.signal, c.ignored ? SIG_IGN : SIG_DFL);
    int received = 0;
    {
        frame::CProgramSignals programSignals([&received](int signal) { received = signal; });
        if (c.ignored) {
            EXPECT_EQ(CSignalAction::Current(c.signal), SIG_IGN);
        } else {
            EXPECT_NE(CSignalAction::Current(c.signal), SIG_IGN);
            EXPECT_NE(CSignalAction::Current(c.signal), SIG_DFL);
        }
        ASSERT_EQ(::kill(::getpid(), c.signal), 0);
        if (c.ignored) {
            QTest::qWait(100);
            EXPECT_EQ(received, 0);
        } else {
            QTRY_COMPARE(received, c.signal);
        }
    }
    EXPECT_EQ(CSignalAction::Current(c.signal), c.ignored ? SIG_IGN : SIG_DFL) << "the starter's action is back";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramSignalsInherited,
    ::testing::Values(InheritedCase{"HangUpUnderNohup", SIGHUP, true}, InheritedCase{"HangUp", SIGHUP, false},
                      InheritedCase{"InterruptIgnored", SIGINT, true}, InheritedCase{"Interrupt", SIGINT, false},
                      InheritedCase{"TerminateIgnored", SIGTERM, true},
                      InheritedCase{"Terminate", SIGTERM, false}),
    [](const ::testing::TestParamInfo<InheritedCase>& info) { return std::string(info.param.name); });

// With SIGXFSZ at its default action (which ends the process), a write past
// the file-size limit fails with EFBIG while the programs' settings are in
// place.
TEST(ProgramSignals, AWritePastTheFileSizeLimitFailsWithEfbigInsteadOfEndingTheProgram)
{
    const CSignalAction inherited(SIGXFSZ, SIG_DFL);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = ::fileno(file);
    {
        frame::CProgramSignals programSignals([](int) {});
        ASSERT_EQ(CSignalAction::Current(SIGXFSZ), SIG_IGN) << "a write past the limit would end the program";
        rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        limited.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        char block[8192] = {};
        const ssize_t first = ::write(fd, block, sizeof block);
        const ssize_t second = ::write(fd, block, sizeof block);
        const int error = errno;
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(first, 4096) << "written up to the limit";
        EXPECT_EQ(second, -1);
        EXPECT_EQ(error, EFBIG);
    }
    EXPECT_EQ(CSignalAction::Current(SIGXFSZ), SIG_DFL);
    std::fclose(file);
}

} // namespace
