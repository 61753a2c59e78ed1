#pragma once
// VORNRecord on the frame with its real dialogs, on the simulated card
// through the real driver, its stream files in a fresh temporary directory.
#include "frame/tests/programfixture.h"
#include "platform/filetime.h"
#include "platform/testing/scratchfolder.h"
#include "platform/trace.h"
#include "record/tests/recordertest.h"
#include "record/vornrecord.h"
#include "record/vornrecorddlg.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace recordtest {

constexpr size_t kHeader = 1024;

class VornRecord : public frametest::CProgramFixture {
protected:
    void SetUp() override
    {
        m_startedAt = plat::LocalFileTimeNow();
        m_directory = plat::testing::MakeScratchFolder("vornrecord-app");
        ASSERT_FALSE(m_directory.empty());
    }
    void TearDown() override
    {
        frametest::CProgramFixture::TearDown();
        plat::testing::RemoveScratchFolder(m_directory);
    }

    void StartRecord(uint64_t bytesPerSecond)
    {
        cardsim::SimCardOptions options;
        options.bytesPerSecond = bytesPerSecond;
        InstallSimCard(options);
        auto app = std::make_unique<CVORNRecordApp>();
        m_record = app.get();
        m_record->Engine().SetDirectory(m_directory);
        Start(std::move(app));
    }
    void PressWrite()
    {
        MainDlg().TriggerMenuCommand(frame::ID_WRITE);
        ProcessEvents();
    }
    // The interrupt control values written, without the interrupt service
    // list's acknowledgements (which carry status bits 16 to 21).
    std::vector<uint32_t> IcsrValues() const
    {
        std::vector<uint32_t> values;
        for (uint32_t value : IcsrWrites())
            if (!(value & 0x003F0000))
                values.push_back(value);
        return values;
    }
    bool Running() { return m_record->RecordDlg().m_bRunning; }
    void JoinWorker()
    {
        if (m_record->Engine().m_pRecorder)
            m_record->Engine().m_pRecorder->Join();
    }
    std::string PathA() const { return m_record->Engine().StreamPath(true); }
    std::string PathB() const { return m_record->Engine().StreamPath(false); }
    bool WaitForData()
    {
        return WaitFor([this] { return m_record->Engine().m_fileB.Length() > kHeader + 0x40000; });
    }
    void ExpectFinishedRecording()
    {
        for (const auto& [path, base] : {std::pair{PathA(), kWordA}, std::pair{PathB(), kWordB}}) {
            const std::vector<uint8_t> bytes = ReadWholeFile(path);
            ExpectFinishedHeader(bytes, m_startedAt, plat::LocalFileTimeNow());
            ExpectCountingWords(bytes, base);
        }
    }

    std::string m_directory;
    CVORNRecordApp* m_record = nullptr;
    uint64_t m_startedAt = 0;
};

} // namespace recordtest
