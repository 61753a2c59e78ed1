// VORNRecord on the frame with its real dialogs, on the simulated card
// through the real driver: the Write command's start and stop sequences as
// the card sees them, the Write item's states, Close and the window's close
// during a recording, the Write after such a Close, and SIGINT, SIGTERM and
// SIGHUP, which end the program as the window's close does.
#include "record/vornrecord.h"

#include "cardlib/intmonitor.h"
#include "cardlib/session.h"
#include "frame/programsignals.h"
#include "frame/tests/programfixture.h"
#include "platform/filetime.h"
#include "platform/testing/signalaction.h"
#include "platform/testing/tracecapture.h"
#include "platform/trace.h"
#include "record/tests/recordertest.h"
#include "record/tests/vornrecordfixture.h"
#include "record/vornrecorddlg.h"

#include <QDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using frame::ID_ABOUT;
using frame::ID_CONTROL;
using frame::ID_STATUS;
using frame::ID_WRITE;
using frametest::MailboxWrite;
using recordtest::ExpectCountingWords;
using recordtest::ExpectFinishedHeader;
using recordtest::ReadWholeFile;

namespace {

using recordtest::kHeader;
using recordtest::VornRecord;

// Control word 2 after Open's initial words: 0x01000283.
const std::vector<MailboxWrite> kStartWords = {
    {2, 0x01000EC0},   // streams inactive, in reset, in record direction
    {2, 0x01000FC0},   // setup
    {1, 0x01340000},   // run and load
    {1, 0x00340000},   // load off
    {2, 0x01000F00},   // streams out of reset
    {2, 0x01000E00},   // setup off
    {2, 0x01000E03},   // both streams active
};
const std::vector<uint32_t> kStartIcsr = {0x0000, 0x5F00};   // the worker's first, then the start's
// The card's run off, then the tail of each stream (transfer bits set, the
// card FIFO's remainder and the tail with the stream's bit cleared, all
// cleared), then the streams' reset.
const std::vector<MailboxWrite> kStopWords = {
    {1, 0x01000000}, {1, 0x00000000},
    {2, 0x01000E17}, {2, 0x01000E13}, {2, 0x01000E03},
    {2, 0x01000E1B}, {2, 0x01000E13}, {2, 0x01000E03},
    {2, 0x01000EC0},
};
// Reports off before the tail, the completion interrupt after it.
const std::vector<uint32_t> kStopIcsr = {0x4F00, 0x0F00};
// The same after an Open, which sets control word 2 to 0x01000283 again.
const std::vector<MailboxWrite> kStopWordsAfterOpen = {{1, 0x01000000}, {1, 0x00000000}, {2, 0x010002C0}};


TEST_F(VornRecord, MainDialogAndTheWriteItem)
{
    StartRecord(256000);
    EXPECT_EQ(MainDlg().windowTitle(), "VORNRecord");
    EXPECT_NE(dynamic_cast<CVORNRecordDlg*>(&MainDlg()), nullptr);
    EXPECT_TRUE(MenuGrayed(ID_WRITE));
    PressWrite();   // grayed: nothing happens
    EXPECT_FALSE(Running());
    EXPECT_EQ(g_pRecorder, nullptr);

    PressOpenClose();
    EXPECT_FALSE(MenuGrayed(ID_WRITE));
    PressWrite();
    EXPECT_TRUE(Running());
    for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT, ID_WRITE})
        EXPECT_FALSE(MenuGrayed(id)) << id;
    PressWrite();
    EXPECT_FALSE(Running());
    for (int id : {ID_STATUS, ID_CONTROL, ID_ABOUT})
        EXPECT_FALSE(MenuGrayed(id)) << id;
    // A new recording needs Close and Open first.
    EXPECT_TRUE(MenuGrayed(ID_WRITE));
}

// Without a card every request fails and reports itself; the Write command
// still runs both sequences and leaves two finished, empty recordings.
TEST_F(VornRecord, WithoutACardWriteStillLeavesTwoFinishedFiles)
{
    InstallNoCard();
    auto app = std::make_unique<CVORNRecordApp>();
    m_record = app.get();
    m_record->Engine().SetDirectory(m_directory);
    Start(std::move(app));
    PressOpenClose();
    PressWrite();
    EXPECT_TRUE(Running());
    PressWrite();
    JoinWorker();
    for (const std::string& path : {PathA(), PathB()}) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        EXPECT_EQ(bytes.size(), kHeader) << path;
        ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
    }
    PressOpenClose();
    EXPECT_EQ(Field(IDC_OPENCLOSE), "Open");
}

TEST_F(VornRecord, StartAndStopSendTheirControlWordsAndInterruptValuesInOrder)
{
    StartRecord(256000);   // no report within the test
    PressOpenClose();
    m_card->ClearWriteLog();
    PressWrite();
    EXPECT_EQ(MailboxWrites(), kStartWords);
    EXPECT_EQ(IcsrValues(), kStartIcsr);
    EXPECT_EQ(m_card->ControlWord(2) & 0xFFF, 0xE03u);

    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // some words, no report
    m_card->ClearWriteLog();
    PressWrite();
    JoinWorker();
    EXPECT_EQ(MailboxWrites(), kStopWords);
    EXPECT_EQ(IcsrValues(), kStopIcsr);
    for (const std::string& path : {PathA(), PathB()})
        EXPECT_GT(ReadWholeFile(path).size(), kHeader) << path;
    ExpectFinishedRecording();
}

TEST_F(VornRecord, CloseDuringARecordingStopsItAndTheNextWriteRunsTheStopSequence)
{
    StartRecord(8000000);
    PressOpenClose();
    PressWrite();
    ASSERT_TRUE(WaitForData());
    CStreamRecorder* recorder = g_pRecorder;
    ASSERT_NE(recorder, nullptr);

    PressOpenClose();   // Close
    EXPECT_EQ(g_pRecorder, nullptr);
    EXPECT_FALSE(recorder->Running());
    EXPECT_TRUE(Running());
    ExpectFinishedRecording();
    const std::vector<uint8_t> a = ReadWholeFile(PathA());
    const std::vector<uint8_t> b = ReadWholeFile(PathB());

    PressOpenClose();   // Open
    EXPECT_FALSE(MenuGrayed(ID_WRITE));
    m_card->ClearWriteLog();
    PressWrite();       // the stop sequence: nothing is recorded
    EXPECT_FALSE(Running());
    EXPECT_TRUE(MenuGrayed(ID_WRITE));
    EXPECT_EQ(MailboxWrites(), kStopWordsAfterOpen);
    // The shadow kept the recording's enables (Open does not set it).
    EXPECT_EQ(IcsrValues(), std::vector<uint32_t>{0x0F00});
    EXPECT_EQ(ReadWholeFile(PathA()), a);
    EXPECT_EQ(ReadWholeFile(PathB()), b);

    // After a further Close and Open, Write records again into new files.
    PressOpenClose();
    PressOpenClose();
    PressWrite();
    EXPECT_TRUE(Running());
    ASSERT_TRUE(WaitForData());
    PressWrite();
    JoinWorker();
    ExpectFinishedRecording();
}

TEST_F(VornRecord, ClosingTheWindowDuringARecordingClosesTheSessionFirst)
{
    StartRecord(8000000);
    PressOpenClose();
    PressWrite();
    ASSERT_TRUE(WaitForData());
    m_record->OnMainWindowClose();
    EXPECT_TRUE(m_record->MainWindowDestroyed());
    EXPECT_FALSE(MainDlg().m_bOpen);
    EXPECT_EQ(g_pIntMonitor, nullptr);
    ExpectFinishedRecording();
}

TEST_F(VornRecord, ProgramEndDuringARecordingWritesTheClosingFields)
{
    StartRecord(8000000);
    PressOpenClose();
    PressWrite();
    ASSERT_TRUE(WaitForData());
    const std::string a = PathA(), b = PathB();
    m_app.reset();   // what the end of the process runs
    EndProcess();
    for (const auto& [path, base] : {std::pair{a, recordtest::kWordA}, std::pair{b, recordtest::kWordB}}) {
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
        ExpectCountingWords(bytes, base);
    }
}

// What the operator sees after a recording: the message line with the last
// file length, the dump and the session text.
TEST_F(VornRecord, ScreenshotOfTheMainDialogAfterARecording)
{
    StartRecord(8000000);
    PressOpenClose();
    PressWrite();
    ASSERT_TRUE(WaitForData());
    PressWrite();
    JoinWorker();
    ASSERT_TRUE(WaitFor([this] { return Field(IDC_MESSAGE) != "No Message"; }));
    EXPECT_EQ(std::stoll(Field(IDC_MESSAGE)), static_cast<long long>(m_record->Engine().m_fileB.Length()));

    const QString dir = QStringLiteral(VORN_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(MainDlg().grab().save(dir + "/vornrecord-main.png"));
}

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const auto kSignalCases = ::testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM},
                                            SignalCase{"SIGHUP", SIGHUP});
std::string SignalCaseName(const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; }

// The signal raised to the test's own process, with the frame's handling
// installed as the programs' entry point installs it.
class VornRecordSignal : public VornRecord, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(VornRecordSignal, EndsARecordingLikeTheWindowCloseWithFinishedFiles)
{
    plat::testing::CTraceCapture traces;
    StartRecord(8000000);
    const auto closeOnSignals = frame::CloseOnSignals(*m_app);
    PressOpenClose();
    PressWrite();
    ASSERT_TRUE(WaitForData());

    ASSERT_EQ(::kill(::getpid(), GetParam().signal), 0);
    ASSERT_TRUE(WaitFor([this] { return m_record->MainWindowDestroyed(); }));
    EXPECT_FALSE(MainDlg().m_bOpen) << "the card session is closed";
    EXPECT_EQ(g_pIntMonitor, nullptr);
    EXPECT_EQ(g_pRecorder, nullptr);
    EXPECT_EQ(g_hDevice, 0);
    ExpectFinishedRecording();
    EXPECT_TRUE(traces.Has("VORNRecord: " + std::string(GetParam().name)
                           + " received: stopping, closing the card and ending\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, VornRecordSignal, kSignalCases, SignalCaseName);

// Started under nohup: the hang-up that comes when the terminal goes is
// ignored as the starter asked, and the recording goes on until the
// operator ends it, with both files finished.
TEST_F(VornRecord, UnderAnInheritedHangUpIgnoreTheRecordingOutlivesTheHangUp)
{
    const plat::testing::CSignalAction nohup(SIGHUP, SIG_IGN);
    StartRecord(8000000);
    const auto closeOnSignals = frame::CloseOnSignals(*m_app);
    PressOpenClose();
    PressWrite();
    ASSERT_TRUE(WaitForData());

    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    const uint64_t before = m_record->Engine().m_fileB.Length();
    ASSERT_TRUE(WaitFor([&] { return m_record->Engine().m_fileB.Length() > before + 0x40000; }))
        << "the recording goes on after the hang-up";
    EXPECT_FALSE(m_record->MainWindowDestroyed());
    EXPECT_TRUE(MainDlg().m_bOpen);
    EXPECT_TRUE(Running());
    PressWrite();
    JoinWorker();
    ExpectFinishedRecording();
}

// The program itself: started as an operator starts it, the signal ends it
// with exit code 0 (not killed by the signal), once its handlers are in place.
class VornRecordProcess : public ::testing::TestWithParam<SignalCase> {};

// The signals the process catches, from its status in /proc.
uint64_t CaughtSignals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

TEST_P(VornRecordProcess, SignalEndsTheProgramWithExitCodeZero)
{
    std::vector<std::string> variables = {"QT_QPA_PLATFORM=offscreen", "VORN_CARD=sim", "VORN_BEEP=off"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string variable = *e;
        if (variable.rfind("QT_QPA_PLATFORM=", 0) != 0 && variable.rfind("VORN_CARD=", 0) != 0
            && variable.rfind("VORN_BEEP=", 0) != 0)
            variables.push_back(variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char program[] = VORNRECORD_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()), 0);

    const uint64_t mask = 1ull << (GetParam().signal - 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((CaughtSignals(pid) & mask) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(CaughtSignals(pid) & mask, 0u) << "the program never caught " << GetParam().name;
    ASSERT_EQ(::kill(pid, GetParam().signal), 0);

    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the program did not end after " << GetParam().name;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, VornRecordProcess, kSignalCases, SignalCaseName);

} // namespace
