#include "dab/framenotes.h"

#include "dab/eti.h"
#include "dab/etiscanner.h"

namespace dab {

namespace {

// Notes each frame the scanner takes whose header holds (only those have
// their main stream CRC looked at).
class CNoteSink : public IEtiScanSink {
public:
    explicit CNoteSink(CFrameNotes& notes) : m_notes(notes) {}

    void OnSyncFound(uint64_t, BitForm, uint64_t, bool) override {}
    void OnSyncLost(uint64_t) override {}
    void OnFrame(const EtiScanFrame& frame) override
    {
        if (frame.headerOk)
            m_notes.Add({frame.offset, frame.form, EtiMstCrcOk(frame.bytes, *frame.header)});
    }

private:
    CFrameNotes& m_notes;
};

} // namespace

void NoteFrames(const uint8_t* data, size_t length, uint64_t offset, CFrameNotes& notes)
{
    CNoteSink sink(notes);
    CEtiScanner scanner(sink, offset);
    scanner.Feed(data, length);
}

void CChunkFrameNotes::OnChunkRead(size_t slot, const uint8_t* data, size_t length, uint64_t offset)
{
    CFrameNotes& notes = m_slots[slot];
    notes.Clear();
    if (m_bOn.load(std::memory_order_relaxed))
        NoteFrames(data, length, offset, notes);
}

} // namespace dab
