#pragma once
// Checks the data of a recording (or of a plain file) as it is read in
// chunks: the first 64 KiB decide whether it is the simulated card's
// counting words; anything else is searched for ETI(NI) frames, at any
// offset and in any bit form. The report tells which it was.
#include "dab/checkreport.h"
#include "dab/countingwords.h"
#include "dab/etichecker.h"
#include "dab/etiscanner.h"
#include "dab/framenotes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dab {

class CDataChecker {
public:
    // report.dataOffset gives the file offset of the first data byte.
    explicit CDataChecker(CheckReport& report);
    ~CDataChecker();
    CDataChecker(const CDataChecker&) = delete;
    CDataChecker& operator=(const CDataChecker&) = delete;

    // notes, if any: what the thread that read this chunk noted of its
    // frames (dab/framenotes.h).
    void Feed(const uint8_t* data, size_t length, const CFrameNotes* notes = nullptr);
    void Finish();
    // The data is decided, and it is searched for ETI(NI) frames.
    bool SearchesFrames() const { return m_scanner != nullptr; }

    // Bytes looked at before the kind of data is decided.
    static constexpr size_t kDetectBytes = 64 * 1024;

private:
    void Decide();
    void Pass(const uint8_t* data, size_t length, const CFrameNotes* notes);

    CheckReport& m_report;
    std::vector<uint8_t> m_head;
    bool m_bDecided = false;
    std::unique_ptr<CCountingWordChecker> m_counter;
    std::unique_ptr<CEtiChecker> m_etiChecker;
    std::unique_ptr<CEtiScanner> m_scanner;
};

} // namespace dab
