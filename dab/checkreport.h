#pragma once
// What a check of a recording (or of a plain file) found: what the data is
// and whether it is whole. Offsets are file offsets throughout.
#include "dab/bitform.h"
#include "dab/ensembleinfo.h"
#include "dab/eti.h"
#include "dab/etifileform.h"
#include "record/recordheader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dab {

// Events kept per report; the counts go on beyond.
constexpr size_t kMaxListedEvents = 100;

// Adds item to a report's list while it holds fewer than kMaxListedEvents;
// past that only notListed counts it.
template <typename Item>
void ListEvent(std::vector<Item>& list, uint64_t& notListed, Item item)
{
    if (list.size() >= kMaxListedEvents)
        ++notListed;
    else
        list.push_back(std::move(item));
}

enum class EtiEventKind {
    SyncLost,     // no frame where one was due
    SyncFound,    // value: bytes dropped since the loss; form: the form found
    SyncWord,     // a frame in sync whose FSYNC is wrong; value: the word
    ErrField,     // ERR is not 0xFF; value: ERR
    FctJump,      // value: FCT found, expected: FCT due
    FpJump,       // value: FP found, expected: FP due
    HeaderCrc,    // the header CRC fails (or the header does not parse)
    MstCrc,       // the main stream CRC fails
    FibCrc,       // offset: the FIB's; value: its number in the frame (0..)
    ConfigChange, // the stream characterisations or the mode changed
};

struct EtiEvent {
    EtiEventKind kind = EtiEventKind::SyncLost;
    uint64_t offset = 0;
    uint64_t value = 0;
    uint64_t expected = 0;
    BitForm form = BitForm::Normal;
};

struct EtiReport {
    bool found = false;
    uint64_t firstFrameOffset = 0;
    BitForm form = BitForm::Normal;
    uint64_t frames = 0;
    uint64_t lastFrameOffset = 0;
    uint64_t syncLosses = 0;
    uint64_t resyncs = 0;
    uint64_t droppedBytes = 0;      // between losses and re-syncs
    uint64_t syncWordErrors = 0;
    uint64_t errFrames = 0;
    uint64_t fctJumps = 0;
    uint64_t missingFrames = 0;     // frames the FCT jumps skipped
    uint64_t fpJumps = 0;
    uint64_t headerCrcFailures = 0;
    uint64_t mstCrcFailures = 0;
    uint64_t fibCrcFailures = 0;
    uint64_t configChanges = 0;
    std::vector<EtiEvent> events;   // the first kMaxListedEvents, in order
    uint64_t eventsNotListed = 0;

    // From the first frame whose header holds.
    unsigned mode = 0;
    std::vector<EtiStream> streams;
    EnsembleInfo ensemble;

    // After the last whole frame in sync: a partial frame; or, if sync was
    // lost and not found again, the bytes from the loss to the end.
    uint64_t trailingBytes = 0;
    uint64_t trailingOffset = 0;
    bool endsInSync = false;

    bool Whole() const;
};

enum class CountDefectKind { Gap, Repeat, Foreign };

struct CountDefect {
    CountDefectKind kind = CountDefectKind::Gap;
    uint64_t offset = 0;
    uint32_t word = 0;
    uint32_t expected = 0;
    uint64_t missing = 0;   // words a gap skips
};

struct CountReport {
    char stream = 'A';              // counting words of stream A (0xA...) or B
    uint32_t base = 0xA0000000;
    uint64_t words = 0;
    uint64_t gaps = 0;
    uint64_t missingWords = 0;
    uint64_t repeats = 0;
    uint64_t foreignWords = 0;
    std::vector<CountDefect> defects;   // the first kMaxListedEvents
    uint64_t defectsNotListed = 0;
    uint64_t trailingBytes = 0;         // a partial word at the end

    bool Whole() const { return gaps == 0 && repeats == 0 && foreignWords == 0; }
};

// Empty: not a byte of data (a recording of its header alone).
enum class DataKind { Empty, Unknown, Eti, CountingWords };

struct CheckReport {
    std::string file;
    uint64_t fileSize = 0;
    bool recording = false;          // the file has a recording's header
    record::RecordingHeader header;
    uint64_t dataOffset = 0;         // 1024 for a recording, else 0
    // A plain file in the streamed or framed form of the DAB tools: its
    // frames are read from their records (raw files are plain ETI(NI)).
    bool etiFile = false;
    EtiFileForm etiFileForm = EtiFileForm::Raw;
    // The framed form's frame count as the file states it.
    bool countStated = false;
    uint64_t statedFrames = 0;
    uint64_t dataBytes = 0;
    DataKind kind = DataKind::Empty;
    EtiReport eti;
    CountReport counting;

    // The framed form's count is not the frames found.
    bool CountDiffers() const { return countStated && statedFrames != eti.frames; }
    // Data that is there and without a defect: no data is not whole.
    bool Whole() const;
};

} // namespace dab
