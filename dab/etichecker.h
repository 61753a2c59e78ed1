#pragma once
// Checks the frames the scanner finds and fills an EtiReport: frame sync
// and ERR, FCT continuity (and FP, counted either way the multiplexers of
// the field run it: on by one each frame, or FCT mod 8), the header, main
// stream and FIB CRCs, the stream configuration, and the ensemble the FIC
// describes.
#include "dab/checkreport.h"
#include "dab/etiscanner.h"
#include "dab/ficdecoder.h"

namespace dab {

class CEtiChecker : public IEtiScanSink {
public:
    explicit CEtiChecker(EtiReport& report) : m_report(report) {}

    void OnSyncFound(uint64_t offset, BitForm form, uint64_t skipped, bool first) override;
    void OnFrame(const EtiScanFrame& frame) override;
    void OnSyncLost(uint64_t offset) override;

    // The end of the stream; the scanner has been finished.
    void Finish(const CEtiScanner& scanner);
    // The end of frames that came from an ETI file's records: a partial
    // record after the last (in sync), or the bytes searched in vain.
    void Finish(uint64_t trailingBytes, uint64_t trailingOffset, bool inSync);

private:
    void AddEvent(EtiEventKind kind, uint64_t offset, uint64_t value = 0, uint64_t expected = 0,
                  BitForm form = BitForm::Normal);
    void CheckConfiguration(const EtiScanFrame& frame);

    EtiReport& m_report;
    CFicDecoder m_fic;
    bool m_bContinuous = false;   // the previous frame is the one before this
    uint8_t m_previousFct = 0;
    uint8_t m_previousFp = 0;
    bool m_bHaveConfig = false;
    EtiHeader m_config;
};

} // namespace dab
